// The Rust FSRS optimiser (fsrs-rs through npm @open-spaced-repetition/binding) on one
// log, for bench/fsrs_fit_bench: installs the binding into <peer_dir> when it is not
// there yet, fits the cards of <input.json> (each card a list of [grade, whole days since
// the event before], the first with 0 days) and prints one JSON line: the parameters,
// the CPU time of the process over the fit (all threads), its wall time, and the peak
// resident size during the fit above the resident size just before it.
//
//   node fsrs_fit_peer.mjs <peer_dir> <input.json>
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const VERSION = '0.5.0';
const [peerDir, inputPath] = process.argv.slice(2);
if (!peerDir || !inputPath) {
  console.log(JSON.stringify({ error: 'usage: node fsrs_fit_peer.mjs <peer_dir> <input.json>' }));
  process.exit(2);
}

function statusKb(field) {
  const line = readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith(field));
  return line ? parseInt(line.slice(field.length), 10) : -1;
}

try {
  if (parseInt(process.versions.node, 10) < 20) throw new Error(`the binding needs Node.js 20 or later, not ${process.versions.node}`);
  const packageDir = path.join(peerDir, 'node_modules', '@open-spaced-repetition', 'binding');
  if (!existsSync(packageDir)) {
    mkdirSync(peerDir, { recursive: true });
    if (!existsSync(path.join(peerDir, 'package.json'))) writeFileSync(path.join(peerDir, 'package.json'), '{"private":true}\n');
    execFileSync('npm', ['install', '--no-audit', '--no-fund', '--prefix', peerDir, `@open-spaced-repetition/binding@${VERSION}`],
      { stdio: ['ignore', 'ignore', 'inherit'] });
  }
  const require = createRequire(path.join(peerDir, 'package.json'));
  const { computeParameters, FSRSBindingItem, FSRSBindingReview } = require('@open-spaced-repetition/binding');

  // One item per event after a card's first: the card's events up to and including it.
  const cards = JSON.parse(readFileSync(inputPath, 'utf8'));
  const items = [];
  for (const card of cards) {
    const reviews = card.map(([grade, days]) => new FSRSBindingReview(grade, days));
    for (let i = 1; i < reviews.length; i++) items.push(new FSRSBindingItem(reviews.slice(0, i + 1)));
  }

  const baselineKb = statusKb('VmRSS:');
  try {
    writeFileSync('/proc/self/clear_refs', '5');  // resets the high-water mark
  } catch {}
  const cpu0 = process.cpuUsage();
  const wall0 = process.hrtime.bigint();
  const parameters = await computeParameters(items, { enableShortTerm: true, numRelearningSteps: 1 });
  const cpu = process.cpuUsage(cpu0);
  const wall = Number(process.hrtime.bigint() - wall0) / 1e9;
  const peakKb = statusKb('VmHWM:');
  console.log(JSON.stringify({
    parameters,
    cpu_seconds: (cpu.user + cpu.system) / 1e6,
    wall_seconds: wall,
    peak_mb: (peakKb - baselineKb) / 1024,
    items: items.length,
  }));
} catch (e) {
  console.log(JSON.stringify({ error: String(e && e.message ? e.message : e) }));
  process.exit(1);
}
