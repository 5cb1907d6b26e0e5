// SPDX-License-Identifier: MIT
// node-thermal-printer's side: per receipt its tcp:// interface connects,
// sends the receipt's bytes and closes.
//   usage: node peer_thermal_printer.js tcp://HOST:PORT COUNT < pieces
const { ThermalPrinter, PrinterTypes } = require('node-thermal-printer');
const fs = require('fs');

const pieces = fs.readFileSync(0, 'utf8').split(/\s+/).filter(Boolean).map((h) => Buffer.from(h, 'hex'));
const bytes = Buffer.concat(pieces);
const [url, count] = [process.argv[2], Number(process.argv[3])];
const printer = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: url });

(async () => {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) await printer.raw(bytes);
  const us = Number(process.hrtime.bigint() - start) / 1000 / count;
  console.log(us.toFixed(2));
})().catch((e) => { console.error(e.message); process.exit(1); });
