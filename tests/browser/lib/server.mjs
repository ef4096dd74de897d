// Runs the real server binary for a page test: a fresh data directory, a free loopback
// port, the health probe, and the sqlite3 tool to seed the database the server made.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Starts DRILLWISE_SERVER_BIN and waits until it answers /healthz and has created its
// database (by loading `firstPage`). `env` adds variables to the server's environment.
// Returns { base, dataDir, log(), sql(text), stop() }.
export async function startServer({ firstPage = '/reviews', prefix = 'drillwise-page-', env = {} } = {}) {
  const bin = process.env.DRILLWISE_SERVER_BIN;
  if (!bin) throw new Error('DRILLWISE_SERVER_BIN names the server binary');
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  let log = '';
  const child = spawn(bin, [], {
    env: { PATH: process.env.PATH, TALLOWAY_DATA: dataDir, TALLOWAY_PORT: String(port), DRILLWISE_PARENT_WATCHDOG: '0', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });

  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    }
    fs.rmSync(dataDir, { recursive: true, force: true });
  };

  const end = Date.now() + 15000;
  for (;;) {
    try {
      if ((await fetch(`${base}/healthz`)).ok) break;
    } catch { /* not listening yet */ }
    if (Date.now() > end) {
      await stop();
      throw new Error(`server did not become healthy:\n${log}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  const first = await fetch(base + firstPage);
  if (first.status !== 200) {
    const body = await first.text();
    await stop();
    throw new Error(`${firstPage} answered ${first.status}: ${body}\n${log}`);
  }
  const db = path.join(dataDir, 'app.db');
  return {
    base,
    dataDir,
    log: () => log,
    sql: (text) => execFileSync('sqlite3', [db], { input: `${text}\n` }).toString(),
    stop,
  };
}

// A text as an SQL literal (NULL for null).
export const q = (s) => (s === null || s === undefined ? 'NULL' : `'${String(s).replaceAll("'", "''")}'`);
