'use strict';

// Splits a byte stream into lines ended by 0x0A. Each byte is scanned once, whatever the size of
// the line, and a line is decoded as UTF-8 only when it is whole, so a character split across
// two chunks arrives intact.
class LineSplitter {
  #parts = [];
  #size = 0;

  // Calls onLine(text) for every line the chunk completes, in order; keeps the rest.
  push(chunk, onLine) {
    let start = 0;
    for (;;) {
      const end = chunk.indexOf(0x0a, start);
      if (end === -1) break;
      let line;
      if (this.#parts.length === 0) {
        line = chunk.toString('utf8', start, end);
      } else {
        this.#parts.push(chunk.subarray(start, end));
        line = Buffer.concat(this.#parts, this.#size + end - start).toString('utf8');
        this.#parts = [];
        this.#size = 0;
      }
      onLine(line);
      start = end + 1;
    }
    if (start < chunk.length) {
      this.#parts.push(start === 0 ? chunk : chunk.subarray(start));
      this.#size += chunk.length - start;
    }
  }

  // Bytes of an unfinished line.
  get pending() {
    return this.#size;
  }
}

module.exports = { LineSplitter };
