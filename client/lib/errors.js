'use strict';

// Every error the client rejects with carries a `code`:
//   WISTREL_COMMAND_FAILED  the helper answered ok false (CommandError)
//   WISTREL_TIMEOUT         no answer within the request's timeout
//   WISTREL_EXITED          the helper ended before it answered
//   WISTREL_NOT_RUNNING     the client is closed, or gave up restarting the helper
//   WISTREL_START_FAILED    the helper could not be started or did not become ready
//   WISTREL_SIMULATOR       the simulated desktop refused a control request
class WistrelError extends Error {
  constructor(code, message, options) {
    super(message, options);
    this.name = 'WistrelError';
    this.code = code;
  }
}

// The helper's error texts are a reason, optionally followed by a colon and a detail; the detail
// is the platform's error code when it is a decimal integer ("ax-set-failed:-25205").
function parseHelperError(text) {
  const colon = text.indexOf(':');
  if (colon === -1) return { reason: text, detail: undefined, platformCode: undefined };
  const detail = text.slice(colon + 1);
  const platformCode = /^-?\d+$/.test(detail) ? Number(detail) : undefined;
  return { reason: text.slice(0, colon), detail, platformCode };
}

class CommandError extends WistrelError {
  constructor(cmd, helperError) {
    super('WISTREL_COMMAND_FAILED', `${cmd} failed: ${helperError}`);
    this.name = 'CommandError';
    const { reason, detail, platformCode } = parseHelperError(helperError);
    this.cmd = cmd;
    this.helperError = helperError;
    this.reason = reason;
    this.detail = detail;
    this.platformCode = platformCode;
  }
}

function abortError(signal) {
  const err = new Error('The operation was aborted', { cause: signal.reason });
  err.name = 'AbortError';
  err.code = 'ABORT_ERR';
  return err;
}

module.exports = { WistrelError, CommandError, parseHelperError, abortError };
