// Answers kept for texts met lately, bounded in entries and in characters
// (by default each entry counts its key's); the one used longest ago goes
// first. A script goes through its steps in turn, so the bound on entries
// sits well above the steps of any script: below that, a loop over them
// would find none kept.
export class RecentMemo {
  constructor({ maxEntries, maxChars }) {
    this.maxEntries = maxEntries;
    this.maxChars = maxChars;
    this.entries = new Map();
    this.chars = 0;
  }

  // The answer kept for `key` (undefined: none), now the latest used.
  get(key) {
    const entry = this.entries.get(key);
    if (entry === undefined) return undefined;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.answer;
  }

  // Keeps `answer` for `key`, unless it alone is over the bound.
  set(key, answer, chars = key.length) {
    this.drop(key);
    if (chars > this.maxChars) return;
    for (const [old] of this.entries) {
      if (this.entries.size < this.maxEntries && this.chars + chars <= this.maxChars) break;
      this.drop(old);
    }
    this.entries.set(key, { answer, chars });
    this.chars += chars;
  }

  drop(key) {
    const entry = this.entries.get(key);
    if (entry === undefined) return;
    this.entries.delete(key);
    this.chars -= entry.chars;
  }
}
