'use strict';
// Process figures read from /proc, and run timings, for the benchmarks.
const fs = require('node:fs');
const { processTree } = require('../tests/e2e/harness');

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

// When the process started, in ms since the epoch (10 ms resolution).
function processStartEpochMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]); // field 22 of the whole line
  const uptimeSeconds = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const bootEpochMs = Date.now() - uptimeSeconds * 1000;
  return bootEpochMs + (startTicks * 1000) / TICKS_PER_SECOND;
}

// Resident and proportional set sizes in KiB, and the private dirty memory
// (what the process alone holds, whoever else maps its libraries), with the
// process name.
function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (text, name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm')) || [0, 0])[1]);
  let rollup = '';
  try {
    rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  } catch {
    // not readable: its figures are left at 0
  }
  const name = (status.match(/^Name:\s+(.*)$/m) || [0, '?'])[1];
  return {
    pid,
    name,
    rssKiB: field(status, 'VmRSS'),
    pssKiB: field(rollup, 'Pss'),
    privateKiB: field(rollup, 'Private_Dirty'),
  };
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// Times `runs` calls of fn: the median and the slowest, in ms.
function timeRuns(runs, fn) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    fn();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { median: percentile(times, 50), max: times.at(-1) };
}

module.exports = { processStartEpochMs, processTree, memoryOf, percentile, timeRuns };
