# SPDX-License-Identifier: MIT
"""pyserial's side: per receipt open at 9600 8N1, write the pieces, drain, close.
usage: peer_pyserial.py DEVICE COUNT   prints microseconds per receipt"""
import sys
import time

import serial

PIECES = [bytes.fromhex(h) for h in sys.stdin.read().split()]
device, count = sys.argv[1], int(sys.argv[2])
start = time.perf_counter()
for _ in range(count):
    port = serial.Serial(device, 9600, bytesize=8, parity="N", stopbits=1,
                         xonxoff=False, rtscts=False, dsrdtr=False)
    for piece in PIECES:
        port.write(piece)
    port.flush()
    port.close()
print("%.2f" % ((time.perf_counter() - start) * 1e6 / count))
