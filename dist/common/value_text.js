// Text forms of variable values. Values come from page code as well as from
// steps, so they may be BigInt, cyclic, null-prototype or have throwing
// getters: neither form ever throws.

// The plain text form: a text as it is, anything else as String() gives it.
export function plainText(value) {
  if (typeof value === 'string') return value;
  try {
    return String(value);
  } catch {
    // String() throws on null-prototype objects and hostile toString().
    try {
      return Object.prototype.toString.call(value);
    } catch {
      return '';
    }
  }
}

// The compact JSON text of a value: a BigInt writes its digits, a cycle
// writes "[Circular]"; what JSON cannot write at all falls back to the
// plain text form.
export function compactJson(value) {
  if (typeof value === 'bigint') return value.toString();
  const ancestors = [];
  try {
    const text = JSON.stringify(value, function replace(key, member) {
      if (typeof member === 'bigint') return member.toString();
      if (member === null || typeof member !== 'object') return member;
      while (ancestors.length > 0 && ancestors[ancestors.length - 1] !== this) ancestors.pop();
      if (ancestors.includes(member)) return '[Circular]';
      ancestors.push(member);
      return member;
    });
    return text === undefined ? plainText(value) : text;
  } catch {
    return plainText(value);
  }
}

// The text that one reference splices into a tool-call text: a text as it
// is, another value as compact JSON, a missing one as "undefined".
export function commandValueText(value) {
  if (value === undefined) return 'undefined';
  return typeof value === 'string' ? value : compactJson(value);
}

// The characters that stand for a text inside a JSON string literal.
export function jsonStringContent(text) {
  return JSON.stringify(text).slice(1, -1);
}
