// Reads the text with which a tool call resolves: the server's tools/call
// result as JSON. A result flagged isError is a failure whose message is the
// text of its first content item.

const IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp']);
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

function parseObject(text) {
  if (typeof text !== 'string') return null;
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

function isObject(value) {
  return value !== null && typeof value === 'object';
}

// An image item that a page may show: a known raster type and base64 data,
// so that nothing else ever lands in an image address.
function imageOf(item) {
  if (!isObject(item) || item.type !== 'image') return null;
  const mimeType = item.mimeType === undefined ? 'image/png' : item.mimeType;
  const data = item.data;
  if (!IMAGE_TYPES.has(mimeType)) return null;
  if (typeof data !== 'string' || data.length % 4 !== 0 || !BASE64.test(data)) return null;
  return { data, mimeType };
}

export function readToolOutcome(resultText) {
  const result = parseObject(resultText);
  const content = result && Array.isArray(result.content) ? result.content : [];
  const first = content[0];
  const text = isObject(first) && typeof first.text === 'string' ? first.text : '';
  const images = [];
  for (const item of content) {
    const image = imageOf(item);
    if (image) images.push(image);
  }
  return { ok: !(result && result.isError === true), result, text, images };
}
