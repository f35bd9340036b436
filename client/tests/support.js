'use strict';

// Shared pieces of the client's tests: where the helpers are, and waiting with a deadline.
const path = require('node:path');
const { defaultSimulator } = require('..');

const FAKE_HELPER = path.join(__dirname, 'fixtures', 'fake-helper.js');

// Client options that run the fake helper with `args`.
function fake(...args) {
  return { executable: process.execPath, args: [FAKE_HELPER, ...args] };
}

// Client options that serve a desktop of tests/fixtures on the simulator.
function simulated(desktopFile, extra = {}) {
  return {
    desktop: path.join(__dirname, 'fixtures', desktopFile),
    executable: defaultSimulator(),
    ...extra,
  };
}

// The first `name` event of `emitter` whose argument passes `accept`; rejects after `deadlineMs`.
function nextEvent(emitter, name, { accept = () => true, deadlineMs = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      emitter.off(name, listener);
      reject(new Error(`no "${name}" event within ${deadlineMs} ms`));
    }, deadlineMs);
    function listener(value) {
      if (!accept(value)) return;
      clearTimeout(timer);
      emitter.off(name, listener);
      resolve(value);
    }
    emitter.on(name, listener);
  });
}

// Collects every `name` event of `emitter`.
function record(emitter, name) {
  const seen = [];
  emitter.on(name, (value) => seen.push(value));
  return seen;
}

// Retries `attempt` until it resolves, with a short pause between tries; rejects with the last
// failure once `deadlineMs` has passed.
async function eventually(attempt, { deadlineMs = 5000, pauseMs = 20 } = {}) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    try {
      return await attempt();
    } catch (err) {
      if (Date.now() > deadline) throw err;
      await new Promise((resolve) => setTimeout(resolve, pauseMs));
    }
  }
}

module.exports = { FAKE_HELPER, fake, simulated, nextEvent, record, eventually };
