// Finds the images in an answer text: image items of a tool result, then
// base64 data addresses written in the text, then (optionally) web addresses
// of image files. DOM-free; the pages turn the sources into <img> elements.
import { readToolOutcome } from './tool_outcome.js';

const DATA_URL = /data:image\/(?:png|jpg|jpeg|gif|webp);base64,[A-Za-z0-9+/]+={0,2}/g;
const WEB_ADDRESS = /https?:\/\/[^\s"']+/gi;
const IMAGE_PATH = /\.(?:png|jpe?g|gif|webp|svg)$/i;

// The image items of an answer: a tool result's content, a lone image item,
// or an array of items. Only items the tool outcome reader accepts are shown
// (a known image type with base64 data), so nothing else lands in an image.
function itemImages(raw, value) {
  if (value && Array.isArray(value.content)) return readToolOutcome(raw).images;
  let items = null;
  if (Array.isArray(value)) items = value;
  else if (value && typeof value === 'object' && value.type === 'image' && value.data) items = [value];
  return items ? readToolOutcome(JSON.stringify({ content: items })).images : [];
}

function isImageAddress(address) {
  try {
    return IMAGE_PATH.test(new URL(address).pathname);
  } catch {
    return false;
  }
}

// → [{ src, remote }]: `remote` marks web addresses (load without referrer).
// Options: searchAddresses (default true) also takes web addresses of images.
export function findResultImages(text, { searchAddresses = true } = {}) {
  const raw = String(text ?? '');
  let searched = raw;
  try {
    const value = JSON.parse(raw);
    const found = itemImages(raw, value);
    if (found.length) return found.map(({ data, mimeType }) => ({ src: `data:${mimeType};base64,${data}`, remote: false }));
    searched = JSON.stringify(value, null, 2);
  } catch {
    // not JSON: search the text as it is
  }
  const images = (searched.match(DATA_URL) || []).map((src) => ({ src, remote: false }));
  if (searchAddresses) {
    for (const address of searched.match(WEB_ADDRESS) || []) {
      if (isImageAddress(address)) images.push({ src: address, remote: true });
    }
  }
  return images;
}
