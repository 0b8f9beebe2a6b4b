'use strict';
// The bridge under load: thousands of answers of kilobytes to a megabyte,
// twenty in flight, each arriving whole, and the program still alive.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, processExists } = require('./harness');
const { soak, ROUNDS } = require('./bridge_soak');

describe('bridge soak', () => {
  const app = appForSuite();

  for (const round of ROUNDS) {
    it(`answers ${round.calls} loads of ${round.bytes} bytes, ${round.inFlight} in flight`, async () => {
      assert.equal(await soak(app, round), 0);
      assert.ok(processExists(app.pid));
    });
  }
});
