'use strict';
// The module as shipped: nothing posts menu notifications into it yet, so no menu is ever open.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const modulePath =
  process.env.GALVISH_MODULE ?? path.join(__dirname, '..', '..', 'build-addon', 'galvish.node');

test('exports retitle and nothing else', () => {
  const exported = require(modulePath);
  assert.deepEqual(Object.keys(exported), ['retitle']);
  assert.equal(typeof exported.retitle, 'function');
  assert.equal(exported.retitle.name, 'retitle');
});

test('retitle answers false without throwing', () => {
  const { retitle } = require(modulePath);
  for (const args of [[], ['Copy', 'Cut'], ['', ''], ['Copy'], [1, 2], ['a', 'b', 'c']]) {
    assert.equal(retitle(...args), false, JSON.stringify(args));
  }
});
