'use strict';
// Reads the pixels of a screenshot (8-bit RGB or RGBA PNG, not interlaced,
// as the web view's driver writes them), for tests of what is painted on top.
const fs = require('node:fs');
const zlib = require('node:zlib');

const SIGNATURE_BYTES = 8;
const CHANNELS = { 2: 3, 6: 4 };

function chunks(file) {
  const found = { data: [] };
  for (let at = SIGNATURE_BYTES; at < file.length;) {
    const length = file.readUInt32BE(at);
    const type = file.toString('ascii', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') Object.assign(found, { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] });
    if (type === 'IDAT') found.data.push(body);
    at += 12 + length;
  }
  return found;
}

function paeth(left, up, upLeft) {
  const guess = left + up - upLeft;
  const [dl, du, dc] = [Math.abs(guess - left), Math.abs(guess - up), Math.abs(guess - upLeft)];
  if (dl <= du && dl <= dc) return left;
  return du <= dc ? up : upLeft;
}

// { width, height, rgb(x, y) → [r, g, b] }
function readPng(path) {
  const { width, height, depth, colour, interlace, data } = chunks(fs.readFileSync(path));
  const channels = CHANNELS[colour];
  if (depth !== 8 || !channels || interlace !== 0) throw new Error(`unsupported PNG ${path}`);
  const packed = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = packed[y * (stride + 1)];
    const line = packed.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const upLeft = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      const predicted = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  const rgb = (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)];
  return { width, height, rgb };
}

module.exports = { readPng };
