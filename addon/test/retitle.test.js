'use strict';
// retitle against the test build of the module, whose `sim` export makes menus and posts their
// tracking notifications in place of the platform.
const { describe, test, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const modulePath =
  process.env.GALVISH_TEST_MODULE ??
  path.join(__dirname, '..', '..', 'build-addon', 'galvish_test.node');
const { retitle, sim } = require(modulePath);

// Every menu a test makes is destroyed after it, so nothing stays tracked into the next test; each
// must really go away, which it would not if tracking held a strong reference.
let live = [];
function makeMenu(titles, parent) {
  const id = sim.createMenu(parent);
  for (const title of titles) sim.addItem(id, title);
  live.push(id);
  return id;
}
function destroyMenu(id) {
  live = live.filter((other) => other !== id);
  return sim.destroyMenu(id);
}
function openMenu(titles) {
  const id = makeMenu(titles);
  sim.beginTracking(id);
  return id;
}
afterEach(() => {
  for (const id of [...live].reverse()) assert.equal(destroyMenu(id), true);
});

describe('arguments', () => {
  // Each call would rename "Copy" if its arguments were taken.
  const rejected = [
    { name: 'no arguments', args: [] },
    { name: 'one argument', args: ['Copy'] },
    { name: 'three arguments', args: ['Copy', 'Cut', 'Paste'] },
    { name: 'a number to look for', args: [1, 'Cut'] },
    { name: 'a number as the new title', args: ['Copy', 2] },
    { name: 'undefined as the new title', args: ['Copy', undefined] },
    { name: 'null to look for', args: [null, 'Cut'] },
    { name: 'a String object', args: [new String('Copy'), 'Cut'] },
    { name: 'an object whose text matches', args: [{ toString: () => 'Copy' }, 'Cut'] },
    { name: 'a symbol', args: [Symbol('Copy'), 'Cut'] },
    { name: 'an array of one string', args: [['Copy'], 'Cut'] },
  ];

  test('anything but two strings answers false, renames nothing and never throws', () => {
    const menu = openMenu(['Copy', 'Paste']);
    for (const { name, args } of rejected) {
      assert.equal(retitle(...args), false, name);
      assert.deepEqual(sim.titles(menu), ['Copy', 'Paste'], name);
    }
    // The menu was open all along: two strings do rename.
    assert.equal(retitle('Copy', 'Cut'), true);
    assert.deepEqual(sim.titles(menu), ['Cut', 'Paste']);
  });
});

describe('which menu is searched', () => {
  test('no menu open: false, even when a menu that never opened has the title', () => {
    assert.equal(retitle('Copy', 'Cut'), false);
    const closed = makeMenu(['Copy']);
    assert.equal(retitle('Copy', 'Cut'), false);
    assert.deepEqual(sim.titles(closed), ['Copy']);
  });

  test('with a submenu open too, only the top-level menu\'s own items are searched', () => {
    const top = openMenu(['File', 'Edit']);
    const sub = makeMenu(['Undo', 'Edit'], top);
    sim.beginTracking(sub);

    assert.equal(retitle('Undo', 'Redo'), false);
    assert.equal(retitle('Edit', 'Edited'), true);
    assert.deepEqual(sim.titles(top), ['File', 'Edited']);
    assert.deepEqual(sim.titles(sub), ['Undo', 'Edit']);

    // The submenu closing leaves the top-level menu tracked.
    sim.endTracking(sub);
    assert.equal(retitle('File', 'Filed'), true);
    assert.deepEqual(sim.titles(top), ['Filed', 'Edited']);
  });

  test('a submenu opening alone is not tracked', () => {
    const top = makeMenu(['File']);
    const sub = makeMenu(['Undo'], top);
    sim.beginTracking(sub);
    assert.equal(retitle('Undo', 'Redo'), false);
    assert.equal(retitle('File', 'Filed'), false);
  });

  test('a top-level menu opening replaces the tracked one', () => {
    const first = openMenu(['One']);
    const second = openMenu(['Two']);
    assert.equal(retitle('One', 'Uno'), false);
    assert.equal(retitle('Two', 'Dos'), true);
    assert.deepEqual(sim.titles(first), ['One']);
    assert.deepEqual(sim.titles(second), ['Dos']);
  });

  test('closing the menu ends renaming; opening it again brings it back', () => {
    const menu = openMenu(['Copy', 'Paste']);
    sim.endTracking(menu);
    assert.equal(retitle('Copy', 'Cut'), false);
    assert.deepEqual(sim.titles(menu), ['Copy', 'Paste']);
    sim.beginTracking(menu);
    assert.equal(retitle('Copy', 'Cut'), true);
  });

  test('another menu closing, even one with the same items, leaves the open menu tracked', () => {
    const menu = openMenu(['Copy']);
    const twin = makeMenu(['Copy']);
    const child = makeMenu(['Copy'], menu);
    sim.endTracking(twin);
    sim.endTracking(child);
    assert.equal(retitle('Copy', 'Cut'), true);
    assert.deepEqual(sim.titles(menu), ['Cut']);
    assert.deepEqual(sim.titles(twin), ['Copy']);
  });

  test('a menu destroyed while open reads as none', () => {
    const menu = openMenu(['Copy']);
    assert.equal(destroyMenu(menu), true);
    assert.equal(retitle('Copy', 'Cut'), false);
    // Nor does a new menu with the same items, which may well reuse the destroyed one's memory.
    makeMenu(['Copy']);
    assert.equal(retitle('Copy', 'Cut'), false);
  });

  test('notifications posted from another thread track and untrack the menu', () => {
    const menu = makeMenu(['Copy']);
    sim.beginTracking(menu, true);
    assert.equal(retitle('Copy', 'Cut'), true);
    sim.endTracking(menu, true);
    assert.equal(retitle('Cut', 'Copy'), false);
    assert.deepEqual(sim.titles(menu), ['Cut']);
  });

  test('the open menu is one for the whole process: a worker thread renames it', async () => {
    const menu = openMenu(['Copy']);
    const worker = new Worker(
      `const { parentPort, workerData } = require('node:worker_threads');
       parentPort.postMessage(require(workerData).retitle('Copy', 'Cut'));`,
      { eval: true, workerData: modulePath },
    );
    const [renamed] = await Promise.all([
      new Promise((resolve, reject) => worker.once('message', resolve).once('error', reject)),
      new Promise((resolve) => worker.once('exit', resolve)),
    ]);
    assert.equal(renamed, true);
    assert.deepEqual(sim.titles(menu), ['Cut']);
  });
});

describe('matching', () => {
  test('of two items with the same title, each call renames the first still matching', () => {
    const menu = openMenu(['Same', 'Other', 'Same']);
    assert.equal(retitle('Same', 'New'), true);
    assert.deepEqual(sim.titles(menu), ['New', 'Other', 'Same']);
    assert.equal(retitle('Same', 'New'), true);
    assert.deepEqual(sim.titles(menu), ['New', 'Other', 'New']);
    assert.equal(retitle('Same', 'New'), false);
  });

  const items = ['Save', 'Save As…', '', 'Über 😀', 'a\u0000b'];
  // `renames`: index of the item renamed, or -1 for none.
  const cases = [
    { name: 'exact title', look: 'Save', renames: 0 },
    { name: 'other letter case', look: 'save', renames: -1 },
    { name: 'trailing blank', look: 'Save ', renames: -1 },
    { name: 'leading blank', look: ' Save', renames: -1 },
    { name: 'prefix of a title', look: 'Save As', renames: -1 },
    { name: 'three dots for the ellipsis', look: 'Save As...', renames: -1 },
    { name: 'title with an ellipsis', look: 'Save As…', renames: 1 },
    { name: 'empty title', look: '', renames: 2 },
    { name: 'accents and an astral character', look: 'Über 😀', renames: 3 },
    { name: 'decomposed accent (canonically equal)', look: 'U\u0308ber 😀', renames: -1 },
    { name: 'part before an embedded NUL', look: 'a', renames: -1 },
    { name: 'title with an embedded NUL', look: 'a\u0000b', renames: 4 },
  ];

  for (const { name, look, renames } of cases) {
    test(`compares exactly: ${name}`, () => {
      const menu = openMenu(items);
      assert.equal(retitle(look, 'X'), renames >= 0);
      const expected = items.map((title, i) => (i === renames ? 'X' : title));
      assert.deepEqual(sim.titles(menu), expected);
    });
  }

  test('the new title is stored as given', () => {
    const menu = openMenu(['Item']);
    let current = 'Item';
    for (const newTitle of ['', ' spaced ', 'Über 😀', 'a\u0000b', 'Item']) {
      assert.equal(retitle(current, newTitle), true, JSON.stringify(newTitle));
      assert.deepEqual(sim.titles(menu), [newTitle]);
      current = newTitle;
    }
  });
});
