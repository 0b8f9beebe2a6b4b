// The element search step: find one element of the browser page by role,
// text, id and class, and keep a handle of it in the task store (the ref from
// a fresh snapshot, or a selector from the CSS fallback), with the step log
// and the report that the output shows.
//
// The id and class check does not ask the page once per candidate: the
// snapshot is taken with element boxes, one evaluate finds the page's
// elements whose id and class hold the filters, with their boxes, and a
// candidate is kept when its box belongs to such an element alone, dropped
// when no such element has its box. Only a candidate whose box is shared with
// other elements, or that sits in a child frame, is checked on its own, by
// ref. The fresh snapshot keeps the verdicts of the refs already checked.

import { parseEvaluateResult } from './evaluate_result.js';
import { RunStopped } from './run_control.js';
import { readSnapshotElements } from './snapshot_text.js';
import { StepFailure, callBody, callTool, failureText, resolveTextReferences, textOf, variableName } from './step_actions.js';
import { STEP_DEFAULTS, isPlainObject } from './steps.js';
import { resolveVariableExpr, writeFoundElement } from './variables.js';
import { plainText } from './value_text.js';

const LIST_TEXT_CUT = 50;
// New refs in the fresh snapshot checked one by one; more are checked against
// a snapshot with boxes.
const FRESH_CHECKS_BY_REF = 20;
const REPORT_TEXT_CUT = 100;
// Candidates dropped in the id and class check that get a line of their own;
// a count stands for the rest.
const DROPPED_LINES = 20;
// A ref without its element number: the frame's part ("" or "f5"). The
// first element of a snapshot belongs to the page's main frame.
const framePart = (ref) => ref.replace(/e\d+$/, '');

// What page code reads of an element; the class through getAttribute, so an
// SVG element's class is its text too.
const DESCRIBE = `(el) => {
  const attr = (name) => el.getAttribute(name) || '';
  return { id: attr('id'), className: attr('class'), tagName: el.tagName || '', type: typeof el.type === 'string' ? el.type : '',
    name: attr('name'), placeholder: attr('placeholder') };
}`;

// Page code: the elements (open shadow roots included) whose id and class
// hold the filters, each with its box as the snapshot writes boxes, and for
// each such box how many elements of the page have it. Of `boxes` (the
// candidates' boxes, in order), the first DROPPED_LINES that no such element
// has come back for the step log, described when one element alone has the
// box (it is then the candidate's).
function matchFunction(id, className, boxes) {
  return `() => {
  const filters = ${JSON.stringify({ id, className })};
  const wanted = new Set(${JSON.stringify(boxes)});
  const describe = ${DESCRIBE};
  const boxOf = (el) => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round).join(','); };
  const shared = {};
  const matches = [];
  const described = {};
  const visit = (root) => {
    for (const el of root.querySelectorAll('*')) {
      const box = boxOf(el);
      shared[box] = (shared[box] || 0) + 1;
      const info = describe(el);
      if (info.id.includes(filters.id) && info.className.includes(filters.className)) matches.push({ box, ...info });
      if (wanted.has(box)) described[box] = shared[box] === 1 ? info : null;
      if (el.shadowRoot) visit(el.shadowRoot);
    }
  };
  visit(document);
  const matched = new Set(matches.map((m) => m.box));
  const dropped = [...wanted].filter((box) => !matched.has(box)).slice(0, ${DROPPED_LINES})
    .map((box) => ({ box, ...(described[box] ? { described: true, ...described[box] } : {}) }));
  return JSON.stringify({ matches: matches.map((m) => ({ ...m, shared: shared[m.box] })), dropped });
}`;
}

// A CSS identifier written as CSS.escape writes it. The fallback's selector
// is built here from the filters: page code runs in the page's own world,
// which may have changed what it answers.
export function cssIdentifier(text) {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    const char = text[i];
    const digit = code >= 0x30 && code <= 0x39;
    if (code === 0) out += '\uFFFD';
    else if ((code >= 0x1 && code <= 0x1f) || code === 0x7f || (i === 0 && digit) || (i === 1 && digit && text[0] === '-')) {
      out += `\\${code.toString(16)} `;
    } else if (i === 0 && char === '-' && text.length === 1) out += `\\${char}`;
    else if (code >= 0x80 || /[-_0-9A-Za-z]/.test(char)) out += char;
    else out += `\\${char}`;
  }
  return out;
}

const cssSelector = (id, classWords) => (id ? `#${cssIdentifier(id)}` : '') + classWords.map((word) => `.${cssIdentifier(word)}`).join('');

// Page code of the CSS fallback: the chosen element of those the selector
// finds, described.
function cssFallbackFunction(selector, index) {
  return `() => {
  const wanted = ${JSON.stringify({ selector, index })};
  const all = document.querySelectorAll(wanted.selector);
  const count = all.length;
  if (wanted.index < 0 || count <= wanted.index) return JSON.stringify({ found: false, count });
  const el = all[wanted.index];
  const attr = (name) => el.getAttribute(name) || '';
  return JSON.stringify({ found: true, tagName: el.tagName || '', text: (el.textContent || '').slice(0, 200),
    id: attr('id'), className: attr('class'), type: typeof el.type === 'string' ? el.type : '', role: attr('role'), count });
}`;
}

// The selection index: a whole number, or a whole reference to one; 0 when
// it gives none.
export function selectionIndex(value, stores) {
  const written = value === undefined || value === null || value === 0 ? '0' : plainText(value);
  let text = written;
  if (written.startsWith('${')) {
    const resolved = resolveVariableExpr(written.slice(2, -1), stores);
    text = resolved === undefined ? '' : plainText(resolved);
  }
  const number = parseInt(text, 10);
  return Number.isFinite(number) ? number : 0;
}

function readFilters(step, stores) {
  const filters = isPlainObject(step.filters) ? step.filters : {};
  return {
    role: resolveTextReferences(filters.role, stores),
    text: resolveTextReferences(filters.text, stores),
    id: textOf(filters.id),
    className: textOf(filters.className),
    index: selectionIndex(filters.selectIndex, stores),
  };
}

export function searchSentText(filters) {
  const parts = [];
  if (filters.role) parts.push(`role=${filters.role}`);
  if (filters.id) parts.push(`id=${filters.id}`);
  if (filters.className) parts.push(`class含"${filters.className}"`);
  if (filters.text) parts.push(`text含"${filters.text}"`);
  return `🔎 查找元素 [${parts.join(', ')}]`;
}

function byRoleAndText(elements, { role, text }) {
  const wantedRole = role.toLowerCase();
  return elements.filter((el) => (!role || (el.role !== '' && el.role.toLowerCase() === wantedRole)) && (!text || el.text.includes(text)));
}

function candidateLines(candidates) {
  return candidates.map((c, i) => `    [${i}] ref=${c.ref} role=${c.role} text="${c.text.slice(0, LIST_TEXT_CUT)}"\n`).join('');
}

function checkLine(ref, info, matched) {
  let line = `  ref=${ref}: id="${info.id}" class="${info.className}" tag=${info.tagName} type=${info.type}`;
  if (info.name) line += ` name="${info.name}"`;
  if (info.placeholder) line += ` placeholder="${info.placeholder}"`;
  return `${line} ${matched ? '✅匹配' : '❌不匹配'}\n`;
}

const EMPTY_INFO = Object.freeze({ id: '', className: '', tagName: '', type: '', name: '', placeholder: '' });

function readInfo(value) {
  if (!isPlainObject(value) || typeof value.id !== 'string') return { ...EMPTY_INFO };
  const info = {};
  for (const key of Object.keys(EMPTY_INFO)) info[key] = textOf(value[key]);
  return info;
}

const holdsFilters = (info, filters) => info.id.includes(filters.id) && info.className.includes(filters.className);

class Search {
  constructor(step, env, exactIndex) {
    this.env = env;
    this.exactIndex = exactIndex;
    this.filters = readFilters(step, env.stores);
    this.name = variableName(step.varName, STEP_DEFAULTS.findVarName);
    this.checksIds = this.filters.id !== '' || this.filters.className !== '';
    this.log = '';
    // The element of each ref checked so far: its info when it holds the
    // filters, null when not. A ref stays with its element from one snapshot
    // to the next, so its verdict stands in the fresh snapshot.
    this.verdicts = new Map();
  }

  async snapshot(boxes) {
    const resultText = await callTool(this.env, callBody('browser_snapshot', boxes ? { boxes: true } : {}));
    this.env.onSnapshot?.(resultText);
    const elements = readSnapshotElements(resultText);
    this.mainFrame = elements.length > 0 ? framePart(elements[0].ref) : '';
    return elements;
  }

  // The page's elements that hold the filters, by box, and the elements at
  // the first of `boxes` that none of them has (see matchFunction).
  async pageMatches(boxes) {
    const resultText = await callTool(this.env, callBody('browser_evaluate', {
      function: matchFunction(this.filters.id, this.filters.className, boxes),
    }));
    const read = parseEvaluateResult(resultText);
    const byBox = new Map();
    for (const match of Array.isArray(read?.matches) ? read.matches : []) {
      if (!isPlainObject(match) || typeof match.box !== 'string') continue;
      if (!byBox.has(match.box)) byBox.set(match.box, { shared: Number(match.shared) || 0, infos: [] });
      byBox.get(match.box).infos.push(readInfo(match));
    }
    const droppedInfo = new Map();
    for (const drop of Array.isArray(read?.dropped) ? read.dropped : []) {
      if (isPlainObject(drop) && typeof drop.box === 'string' && drop.described === true) droppedInfo.set(drop.box, readInfo(drop));
    }
    return { byBox, droppedInfo };
  }

  // One candidate checked by its ref: its info; a failed call throws.
  async checkByRef(candidate) {
    const resultText = await callTool(this.env, callBody('browser_evaluate', {
      function: `(el) => JSON.stringify((${DESCRIBE})(el))`,
      element: `${candidate.role} ${candidate.text}`,
      target: candidate.ref,
    }));
    return readInfo(parseEvaluateResult(resultText));
  }

  // Boxes inside a frame count from the frame, not from the page.
  boxCounts(candidate) {
    return candidate.box !== undefined && framePart(candidate.ref) === this.mainFrame;
  }

  // The candidates whose element holds the id and class filters, each with
  // its element's info. With `logging`, the check is written to the step log.
  async keepMatching(candidates, logging) {
    const log = (text) => {
      if (logging) this.log += text;
    };
    let byBox = new Map();
    let droppedInfo = new Map();
    const byBoxes = candidates.filter((c) => !this.verdicts.has(c.ref) && this.boxCounts(c));
    if (byBoxes.length > 0) {
      try {
        ({ byBox, droppedInfo } = await this.pageMatches(logging ? [...new Set(byBoxes.map((c) => c.box))] : []));
      } catch (error) {
        log(`  验证失败 - ${failureText(error)}\n`);
        return [];
      }
    }
    const kept = [];
    let unmatched = 0;
    const judge = (candidate, info) => {
      this.verdicts.set(candidate.ref, info);
      if (info) kept.push({ ...candidate, info });
    };
    for (const candidate of candidates) {
      if (this.verdicts.has(candidate.ref)) {
        judge(candidate, this.verdicts.get(candidate.ref));
        continue;
      }
      const group = this.boxCounts(candidate) ? byBox.get(candidate.box) : undefined;
      if (this.boxCounts(candidate) && !group) {
        judge(candidate, null);
        if (logging && ++unmatched <= DROPPED_LINES) log(await this.droppedLine(candidate, droppedInfo.get(candidate.box)));
        continue;
      }
      if (group && group.infos.length === 1 && group.shared === 1) {
        log(checkLine(candidate.ref, group.infos[0], true));
        judge(candidate, group.infos[0]);
        continue;
      }
      try {
        const info = await this.checkByRef(candidate);
        const matched = holdsFilters(info, this.filters);
        log(checkLine(candidate.ref, info, matched));
        judge(candidate, matched ? info : null);
      } catch (error) {
        log(`  ref=${candidate.ref}: 验证失败 - ${failureText(error)}\n`);
      }
    }
    if (unmatched > DROPPED_LINES) log(`  …另有 ${unmatched - DROPPED_LINES} 个候选 ❌不匹配\n`);
    return kept;
  }

  // The log line of a candidate dropped by its box: the box's one element
  // is the candidate; where several share the box, the candidate is asked by
  // ref, so the line never describes a neighbour.
  async droppedLine(candidate, info) {
    if (info) return checkLine(candidate.ref, info, false);
    try {
      return checkLine(candidate.ref, await this.checkByRef(candidate), false);
    } catch (error) {
      return `  ref=${candidate.ref}: 验证失败 - ${failureText(error)}\n`;
    }
  }

  async cssFallback() {
    const { id, className, index } = this.filters;
    const classWords = className.split(/\s+/).filter(Boolean);
    this.log += '\n🔍 第2步(备选)：CSS选择器直接查找\n';
    this.log += `  CSS选择器: ${id ? `#${id}` : ''}${classWords.map((word) => `.${word}`).join('')}\n`;
    try {
      const found = cssSelector(id, classWords);
      const read = parseEvaluateResult(await callTool(this.env, callBody('browser_evaluate', {
        function: cssFallbackFunction(found, index),
      })));
      if (!isPlainObject(read) || read.found !== true) {
        this.log += '  CSS未找到元素\n';
        return null;
      }
      const count = Number(read.count) || 0;
      this.log += `  CSS找到元素: tag=${textOf(read.tagName)} id="${textOf(read.id)}" class="${textOf(read.className)}" count=${count}\n`;
      // Several matches: the stored selector picks the chosen one.
      const selector = count > 1 ? `${found} >> nth=${index}` : found;
      return {
        selector,
        info: {
          ...EMPTY_INFO, id: textOf(read.id), className: textOf(read.className), tagName: textOf(read.tagName),
          type: textOf(read.type), text: textOf(read.text), role: textOf(read.role), count,
        },
      };
    } catch (error) {
      this.log += `  CSS查找失败: ${failureText(error)}\n`;
      return null;
    }
  }

  chosen(list) {
    const { index } = this.filters;
    return index >= 0 && index < list.length ? list[index] : null;
  }

  // The fresh snapshot: the ref to store, and what it adds to the report.
  async freshRef(chosen, found) {
    this.log += '\n📋 第3步：重新取快照获取最新ref\n';
    let fresh;
    try {
      // Boxes only when no verdict is known; new refs are few and checked by
      // ref, unless there are many of them.
      let boxes = this.checksIds && this.verdicts.size === 0;
      let elements = await this.snapshot(boxes);
      fresh = byRoleAndText(elements, this.filters);
      if (!boxes && this.checksIds && fresh.filter((c) => !this.verdicts.has(c.ref)).length > FRESH_CHECKS_BY_REF) {
        boxes = true;
        elements = await this.snapshot(true);
        fresh = byRoleAndText(elements, this.filters);
      }
      this.log += `  新快照共 ${elements.length} 个元素\n`;
      if (this.checksIds && fresh.length > 0) fresh = await this.keepMatching(fresh, false);
    } catch (error) {
      this.log += `  重新取快照失败: ${failureText(error)}\n`;
      return '';
    }
    this.log += `  新快照筛选后 ${fresh.length} 个候选：\n${candidateLines(fresh)}`;
    const { index } = this.filters;
    // A run takes the first for an index past the candidates.
    const firstForPast = fresh.length > 0 && index >= fresh.length && !this.exactIndex;
    const pick = firstForPast ? fresh[0] : this.chosen(fresh);
    if (pick) {
      this.log += firstForPast ? `  ✅ 获取最新ref(取第1个): ${pick.ref}\n` : `  ✅ 获取最新ref: ${pick.ref}\n`;
      if (!found.tagName) Object.assign(found, { text: pick.text, role: pick.role, count: fresh.length });
      return pick.ref;
    }
    if (fresh.length > 0) {
      this.log += `  ⚠️ 选取序号 ${index} 超出候选范围(共${fresh.length}个)，${chosen ? '使用旧ref' : '未选取元素'}\n`;
    } else {
      this.log += '  ⚠️ 新快照中未找到匹配元素，使用旧ref\n';
    }
    return chosen ? chosen.ref : '';
  }

  async run() {
    this.log += '📋 第1步：读取页面快照\n';
    const elements = await this.snapshot(this.checksIds);
    this.log += `  快照中共 ${elements.length} 个元素\n`;
    let candidates = byRoleAndText(elements, this.filters);
    this.log += `  按role/text筛选后 ${candidates.length} 个候选：\n${candidateLines(candidates)}`;
    if (this.checksIds && candidates.length > 0) {
      this.log += '\n🔍 第2步：验证候选元素的id/class\n';
      candidates = await this.keepMatching(candidates, true);
      this.log += `  验证后剩余 ${candidates.length} 个匹配\n`;
    }
    let selector = '';
    let found = { ...EMPTY_INFO, text: '', role: '', count: 0 };
    if (this.checksIds && candidates.length === 0) {
      const css = await this.cssFallback();
      if (css) ({ selector, info: found } = css);
    }
    const chosen = this.chosen(candidates);
    if (chosen) found = { ...found, ...(chosen.info ?? {}), text: chosen.text, role: chosen.role, count: candidates.length };
    const ref = candidates.length > 0 || selector ? await this.freshRef(chosen, found) : '';
    return { ref, selector, found, candidateCount: candidates.length };
  }
}

function report({ ref, selector, info, index, name, value, log }) {
  const lines = [
    `✅ 找到元素 (共${info.count || 1}个，选取第${index + 1}个)`,
    `ref: ${ref || '(无)'}`,
  ];
  if (selector) lines.push(`CSS选择器: ${selector} (仅识别用)`);
  if (info.tagName) lines.push(`标签: <${info.tagName}>`);
  for (const [key, label] of [['role', 'role'], ['type', 'type'], ['id', 'id'], ['className', 'class'], ['name', 'name'], ['placeholder', 'placeholder']]) {
    if (info[key]) lines.push(`${label}: ${info[key]}`);
  }
  if (info.text) lines.push(`text: ${info.text.slice(0, REPORT_TEXT_CUT)}`);
  return `${lines.join('\n')}\n\n→ 已存入变量 @.${name} = ${value}\n\n${log}`;
}

// The texts of an outcome: in full, with the report and the step log, or
// brief, in one line each (the multi-agent page's cards).
const WORDINGS = Object.freeze({
  full: {
    sent: (search) => searchSentText(search.filters),
    found: (outcome) => report(outcome),
    missing: (outcome) => `❌ 未找到匹配元素\n\n${outcome.log}`,
  },
  brief: {
    sent: (search) => `🔎 查找 → @.${search.name}`,
    found: ({ ref, selector, info }) => `✅ 找到 ${ref ? `ref=${ref}` : `CSS选择器=${selector}`} (${info.count || 1}个候选)`,
    missing: () => '❌ 未找到匹配元素',
  },
});

// Runs the search of a find_element step against the page; writes the
// variable and its side entries when an element is found. Resolves with
// { found, sent, name, ref, selector, value, info, index, candidateCount,
// log, report };
// a failed first snapshot throws a StepFailure.
//
// env: stores, callTool, onSnapshot(resultText) (each snapshot taken), ended()
// (optional: whether the run or trial was stopped, so nothing may be stored).
// Options: `brief` words the outcome in one line; `exactIndex` finds nothing
// for an index past the candidates, where a run takes the fresh snapshot's
// first one.
export async function searchElement(step, env, { brief = false, exactIndex = false } = {}) {
  const search = new Search(step, env, exactIndex);
  const wording = brief ? WORDINGS.brief : WORDINGS.full;
  const sent = wording.sent(search);
  const { ref, selector, found, candidateCount } = await search.run();
  const base = { sent, name: search.name, ref, selector, index: search.filters.index, log: search.log, info: found, candidateCount };
  if (!ref && !selector) return { ...base, found: false, value: '', report: wording.missing(base) };
  const value = ref || selector;
  // A search cut short by a stop (or its trial's end) keeps what it found to itself.
  if (env.ended?.()) throw new RunStopped();
  if (!writeFoundElement(env.stores, search.name, { ref, selector })) throw new StepFailure('变量名无效');
  return { ...base, found: true, value, report: wording.found({ ...base, value }) };
}
