'use strict';

// A client for the wistrel helper: start it, send it commands, receive its events.
const { WistrelClient, start, defaultExecutable, defaultSimulator } = require('./lib/client');
const { WistrelError, CommandError } = require('./lib/errors');
const { SimulatedDesktop } = require('./lib/simulator');

module.exports = {
  start,
  WistrelClient,
  WistrelError,
  CommandError,
  SimulatedDesktop,
  defaultExecutable,
  defaultSimulator,
};
