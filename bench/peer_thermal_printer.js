// SPDX-License-Identifier: MIT
// node-thermal-printer's side: per receipt its tcp:// interface connects,
// sends the receipt's bytes and closes.
//   usage: node peer_thermal_printer.js tcp://HOST:PORT COUNT < pieces
// With --text, one receipt of a text file as a script prints it.
//   usage: node peer_thermal_printer.js --text FILE tcp://HOST:PORT
const { ThermalPrinter, PrinterTypes } = require('node-thermal-printer');
const fs = require('fs');

if (process.argv[2] === '--text') {
  const printer = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: process.argv[4] });
  printer.print(fs.readFileSync(process.argv[3], 'utf8'));
  printer.execute().catch((e) => { console.error(e.message); process.exit(1); });
  return;
}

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
