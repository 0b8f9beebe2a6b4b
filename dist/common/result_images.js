// Finds the images in an answer text: image items of a tool result, then
// base64 data addresses written in the text, then (optionally) web addresses
// of image files. DOM-free; the pages turn the sources into <img> elements.

const ITEM_TYPES = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp']);
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;
const DATA_URL = /data:image\/(?:png|jpg|jpeg|gif|webp);base64,[A-Za-z0-9+/]+={0,2}/g;
const WEB_ADDRESS = /https?:\/\/[^\s"']+/gi;
const IMAGE_PATH = /\.(?:png|jpe?g|gif|webp|svg)$/i;

// An image item is shown only with a known image type and base64 data, so an
// answer cannot smuggle another kind of document in as an image.
function itemSource(item) {
  if (!item || typeof item !== 'object' || item.type !== 'image' || !item.data) return null;
  const mimeType = item.mimeType === undefined ? 'image/png' : item.mimeType;
  if (!ITEM_TYPES.has(mimeType) || typeof item.data !== 'string' || !BASE64.test(item.data)) return null;
  return `data:${mimeType};base64,${item.data}`;
}

function itemSources(value) {
  let items = [];
  if (value && typeof value === 'object' && !Array.isArray(value) && value.type === 'image' && value.data) items = [value];
  else if (Array.isArray(value)) items = value;
  else if (value && Array.isArray(value.content)) items = value.content;
  return items.map(itemSource).filter(Boolean);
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
    const found = itemSources(value);
    if (found.length) return found.map((src) => ({ src, remote: false }));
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
