// Runs a made-up course through `tamberly replay` (native) and through the
// browser build's replay under node, and checks that every line of every
// frame is the same text: positions, velocities, facing, events and times.
// usage: node replay_parity.js NATIVE_TAMBERLY WEB_REPLAY_JS
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [native, web] = process.argv.slice(2);
let seed = 12345;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const between = (lo, hi) => lo + (hi - lo) * random();
const round3 = (x) => Math.round(x * 1000) / 1000;

// Floors, steps, turned slopes and walls, a checkpoint, kill bars and a
// finish, over a field the character runs round.
const parts = [];
let id = 1;
const part = (p, s, r, k) => {
  const out = { id: id++, p: p.map(round3), s: s.map(round3), r: r.map(round3) };
  if (k) out.k = k;
  parts.push(out);
};
for (let i = 0; i < 70; ++i) {
  const turned = i % 3 === 0 ? [between(-35, 35), between(0, 360), between(-35, 35)] : i % 3 === 1 ? [0, between(0, 360), 0] : [0, 0, 0];
  const kind = i % 9 === 4 ? 'kill' : i % 9 === 8 ? 'checkpoint' : undefined;
  part([between(-30, 30), between(0, 3), between(-30, 30)], [between(1, 6), between(0.4, 2), between(1, 6)], turned, kind);
}
part([12, 0.2, 0], [4, 0.4, 4], [0, 0, 0], 'checkpoint');
part([-6, 0.6, 10], [6, 1.2, 1], [0, 30, 0], 'kill');
part([0, 0.2, -20], [4, 0.4, 4], [0, 45, 0], 'finish');
const map = { v: 2, name: 'Parity', spawn: [0, 0, 34], parts, folders: [] };

// Frames of uneven lengths, then the same moves as fixed steps.
const frames = [];
const steps = [];
for (let i = 0; i < 3600; ++i) {
  const a = i * 0.01;
  const toward = i < 600 ? [Math.sin(a * 1.3), -Math.cos(a)] : [Math.sin(a * 0.7), Math.cos(a)];
  const length = Math.hypot(toward[0], toward[1]) || 1;
  const move = [toward[0] / length, toward[1] / length];
  const jump = i % 47 > 30;
  frames.push({ dt: i % 7 === 0 ? 0.1 : i % 3 === 0 ? 1 / 30 : 1 / 60, move, jump });
  steps.push([move[0], move[1], jump ? 1 : 0]);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'replay-parity-'));
const mapFile = path.join(dir, 'course.json');
fs.writeFileSync(mapFile, JSON.stringify(map));
let failed = false;
for (const [name, inputs] of [['frames', frames], ['steps', { rate: 60, steps }]]) {
  const inputFile = path.join(dir, name + '.json');
  fs.writeFileSync(inputFile, JSON.stringify(inputs));
  const run = (program, args) => execFileSync(program, args, { maxBuffer: 1 << 28 }).toString().split('\n');
  const expected = run(native, ['replay', mapFile, inputFile]);
  const got = run(process.execPath, ['--no-experimental-fetch', web, mapFile, inputFile]);
  const events = expected.filter((line) => line.includes('"event"')).length;
  if (expected.length !== 3601 || events === 0) {
    console.error(`${name}: the native replay gave ${expected.length - 1} lines and ${events} events`);
    failed = true;
    continue;
  }
  const first = expected.findIndex((line, i) => line !== got[i]);
  if (first >= 0 || got.length !== expected.length) {
    console.error(`${name}: frame ${first} differs:\n  native: ${expected[first]}\n  browser: ${got[first]}`);
    failed = true;
  } else {
    console.log(`${name}: 3600 frames alike, ${events} events`);
  }
}
if (!process.env.KEEP) fs.rmSync(dir, { recursive: true });
process.exit(failed ? 1 : 0);
