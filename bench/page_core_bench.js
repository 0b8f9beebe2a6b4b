'use strict';
// Figures of the pages' script core: reading a 10,000-line snapshot, and the
// throughput of splicing and argument rewriting.
//   node bench/page_core_bench.js [runs]
const { parseSnapshotText, readSnapshotElements } = require('../dist/common/snapshot_text.js');
const { spliceCode, spliceCommandText, spliceText } = require('../dist/common/splice.js');
const { prepareCommandText, rewriteCommandText } = require('../dist/common/tool_args.js');
const { referenceLookup } = require('../dist/common/variables.js');
const { timeRuns } = require('./host_proc');

const RUNS = Number(process.argv[2] || 30);
const SNAPSHOT_LINES = 10000;

// A snapshot reply shaped like the server's: nested elements with names,
// attributes, texts, link addresses and now and then a quoted key.
function snapshotReply(lineCount) {
  const lines = [];
  for (let i = 0; lines.length < lineCount; i++) {
    const depth = '  '.repeat(1 + (i % 6));
    lines.push(`${depth}- listitem [ref=e${4 * i}]:`);
    lines.push(`${depth}  - link "Result ${i} \\"quoted\\" title" [ref=e${4 * i + 1}] [cursor=pointer]:`);
    lines.push(`${depth}    - /url: https://example.invalid/item/${i}`);
    lines.push(i % 10 === 0
      ? `${depth}  - 'button "Save: draft ${i}" [ref=f1e${4 * i + 2}]'`
      : `${depth}  - paragraph [ref=e${4 * i + 3}]: Text of item ${i} with some words`);
  }
  const text = ['### Page', '- Page URL: http://127.0.0.1/', '- Page Title: Bench', '### Snapshot', '```yaml',
    '- generic [active] [ref=e0]:', ...lines.slice(0, lineCount - 1), '```'].join('\n');
  return { text, result: JSON.stringify({ content: [{ type: 'text', text }] }, null, 2) };
}

function throughput(label, count, fn) {
  for (let i = 0; i < 1000; i++) fn(i);
  const start = performance.now();
  for (let i = 0; i < count; i++) fn(i);
  const ms = performance.now() - start;
  console.log(`${label}: ${Math.round(count / (ms / 1000)).toLocaleString('en')} per s (${((ms * 1000) / count).toFixed(2)} µs each)`);
}

function main() {
  console.log('== page script core');
  const reply = snapshotReply(SNAPSHOT_LINES);
  const elements = parseSnapshotText(reply.text).length;
  timeRuns(5, () => parseSnapshotText(reply.text));
  const parse = timeRuns(RUNS, () => parseSnapshotText(reply.text));
  const read = timeRuns(RUNS, () => readSnapshotElements(reply.result));
  console.log(`parseSnapshotText, ${SNAPSHOT_LINES} lines (${elements} elements): median ${parse.median.toFixed(2)} ms, `
    + `max ${parse.max.toFixed(2)} ms (goal <= 30 ms)`);
  console.log(`readSnapshotElements, same reply as result JSON: median ${read.median.toFixed(2)} ms, max ${read.max.toFixed(2)} ms`);

  const stores = {
    task: { searchInput: 'e4', title: 'Page "title"', 'btn.__target': '#su' },
    local: { age: '25' },
    global: { greeting: '你好，世界！' },
  };
  const lookup = { ...referenceLookup(stores), dollarBraceForm: true };
  const evaluate = JSON.stringify({
    name: 'browser_evaluate',
    arguments: { function: "() => { console.log('${@.title} ${@@.age} ${@@@.greeting}'); return '${missing}'; }" },
  });
  const type = JSON.stringify({ name: 'browser_type', arguments: { ref: '$searchInput', text: '${@.title}', submit: true } });
  const click = JSON.stringify({ name: 'browser_click', arguments: { ref: '${btn.target}' } });
  const plainClick = '{ "name": "browser_click", "arguments": { "target": "e5", "element": "Search" } }';
  throughput('spliceCommandText (4 references)', 200000, () => spliceCommandText(evaluate, lookup.resolve));
  throughput('spliceText (4 references)', 200000, () => spliceText(evaluate, lookup.resolve));
  const condition = "document.title === '${@.title}' && /${@@.age}/.test(location.href) /* ${@@@.greeting} */";
  throughput('spliceCode (condition, 3 references)', 200000, () => spliceCode(condition, lookup.resolve));
  throughput('rewriteCommandText ($name in ref)', 200000, () => rewriteCommandText(type, lookup));
  // A text prepared before is sent as then while its lookups answer the same.
  throughput('prepareCommandText (no reference, written back compact; prepared before)', 200000, () => prepareCommandText(plainClick, lookup));
  throughput('prepareCommandText (splice + rewrite, type; prepared before)', 200000, () => prepareCommandText(type, lookup));
  throughput('prepareCommandText (splice + rewrite, .target; prepared before)', 200000, () => prepareCommandText(click, lookup));
  const fresh = (text) => (i) => {
    stores.task.title = `Page ${i}`;
    stores.task['btn.__target'] = `#su${i}`;
    return prepareCommandText(text, lookup);
  };
  throughput('prepareCommandText (splice + rewrite, type; a value new each time)', 200000, fresh(type));
  throughput('prepareCommandText (splice + rewrite, .target; a value new each time)', 200000, fresh(click));
}

main();
