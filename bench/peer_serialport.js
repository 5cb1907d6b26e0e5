// SPDX-License-Identifier: MIT
// node serialport's side: per receipt open at 9600 8N1, write the pieces,
// drain, close.   usage: node peer_serialport.js DEVICE COUNT < pieces
const { SerialPort } = require('serialport');
const fs = require('fs');

const pieces = fs.readFileSync(0, 'utf8').split(/\s+/).filter(Boolean).map((h) => Buffer.from(h, 'hex'));
const [device, count] = [process.argv[2], Number(process.argv[3])];

function once() {
  return new Promise((resolve, reject) => {
    const port = new SerialPort({ path: device, baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1,
                                  rtscts: false, xon: false, xoff: false, autoOpen: false });
    port.open((err) => {
      if (err) return reject(err);
      // drain() waits for the device; the stream's own queue must empty first.
      pieces.forEach((piece, i) => port.write(piece, i < pieces.length - 1 ? undefined : (err1) => {
        if (err1) return reject(err1);
        port.drain((err2) => {
          if (err2) return reject(err2);
          port.close((err3) => (err3 ? reject(err3) : resolve()));
        });
      }));
    });
  });
}

(async () => {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) await once();
  const us = Number(process.hrtime.bigint() - start) / 1000 / count;
  console.log(us.toFixed(2));
})().catch((e) => { console.error(e.message); process.exit(1); });
