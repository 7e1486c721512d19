// Starts the real program, the gallery-service stand-in and Debian's chromium for one browser test,
// and tears all of them down again.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const buildDir = process.env.LUMARO_BUILD_DIR ||
  path.join(root, 'build', process.env.LUMARO_PRESET || 'dev');
export const appBin = path.join(buildDir, 'lumaro-uploader');
export const svcBin = path.join(buildDir, 'tools', 'devservice', 'lumaro-devservice');
export const artifacts = path.join(root, 'e2e', 'artifacts');
export const PAGE = 'http://127.0.0.1:47312/';
export const MARKER = { 'X-Lumaro-Uploader': '1' };

const children = new Set();
process.on('exit', () => { for (const c of children) try { c.kill('SIGKILL'); } catch { /* gone */ } });

// What the running test started, stopped in reverse order by cleanup() (each file's afterEach).
const pending = [];
function onCleanup(fn) { pending.push(fn); }
export async function cleanup() {
  while (pending.length) {
    try { await pending.pop()(); } catch { /* already gone */ }
  }
}

export const delay = (ms) => new Promise((r) => setTimeout(r, ms));

/// Polls fn until it returns something truthy; fails with what (and detail()) after ms.
export async function until(fn, what, ms = 15000, detail = undefined) {
  const end = Date.now() + ms;
  for (;;) {
    let v;
    try { v = await fn(); } catch { v = undefined; }
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${detail ? ': ' + (await detail()) : ''}`);
    await delay(50);
  }
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `lumaro-e2e-${prefix}-`));
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.once('connect', () => { c.destroy(); resolve(true); });
    c.once('error', () => resolve(false));
  });
}

function track(child) {
  children.add(child);
  child.exited = new Promise((r) => {
    child.once('exit', (code, sig) => { children.delete(child); r({ code, sig }); });
    child.once('error', (e) => { children.delete(child); child.failed = e; r({ code: -1 }); });
  });
  return child;
}

export async function kill(child) {
  if (!child || child.failed || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGKILL');
  await child.exited;
}

/// A local API call from outside the browser, marker included.
export async function apiCall(name, body) {
  const r = await fetch(PAGE + 'api/' + name, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { ...MARKER, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(5000),
  });
  return r.json();
}

function script(file, text) {
  fs.writeFileSync(file, '#!/bin/sh\n' + text + '\n', { mode: 0o755 });
}

/// Starts the program with its own settings folder and fake launchers first on PATH.
/// `settings` is written as config.json; `server` must be unique to this run, since it tells
/// our instance from another one that may hold the port.
export async function startApp(settings) {
  const dir = tempDir('app');
  const cfgDir = path.join(dir, 'cfg', 'LumaroUploader');
  const binDir = path.join(dir, 'bin');
  fs.mkdirSync(cfgDir, { recursive: true });
  fs.mkdirSync(binDir);
  fs.writeFileSync(path.join(cfgDir, 'config.json'), JSON.stringify(settings));
  const opened = path.join(dir, 'opened');
  const answer = path.join(dir, 'pick-answer');
  script(path.join(binDir, 'xdg-open'), `printf '%s\\n' "$1" >> '${opened}'`);
  // The folder chooser answers what the test put in the answer file; no file means cancelled.
  const chooser = `[ -f '${answer}' ] || exit 1\ncat '${answer}'`;
  script(path.join(binDir, 'zenity'), chooser);
  script(path.join(binDir, 'kdialog'), chooser);
  const env = {
    ...process.env,
    PATH: `${binDir}:${process.env.PATH}`,
    XDG_CONFIG_HOME: path.join(dir, 'cfg'),
    HOME: dir,
    ASAN_OPTIONS: 'detect_leaks=0',
  };
  const end = Date.now() + 90000;
  for (;;) {
    // Other runs may hold the fixed port for a while; a start then only hands off, so wait.
    await until(async () => !(await portOpen(47312)), 'port 47312 to be free', Math.max(1000, end - Date.now()));
    const child = track(spawn(appBin, [], { env, stdio: ['ignore', 'inherit', 'inherit'] }));
    const ours = await until(async () => {
      if (child.failed) throw child.failed;
      if (child.exitCode !== null) return 'gone';
      const s = await apiCall('state');
      return s.server === settings.server ? 'ours' : undefined;
    }, 'the program to serve', 15000).catch(() => 'gone');
    if (child.failed) throw new Error(`cannot start ${appBin}: ${child.failed.message}`);
    if (ours === 'ours') {
      const app = {
        child, dir, cfgDir,
        opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
        answerPick: (p) => (p === null ? fs.rmSync(answer, { force: true }) : fs.writeFileSync(answer, p + '\n')),
        stop: async () => { await kill(child); fs.rmSync(dir, { recursive: true, force: true }); },
      };
      onCleanup(app.stop);
      return app;
    }
    await kill(child);
    if (Date.now() > end) throw new Error('could not start the program on port 47312');
    await delay(500);
  }
}

/// Starts the gallery-service stand-in on a port of its choosing.
export async function startService() {
  const data = tempDir('svc');
  const child = track(spawn(svcBin, ['--port', '0', '--data', data],
    { env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' }, stdio: ['ignore', 'pipe', 'inherit'] }));
  onCleanup(async () => { await kill(child); fs.rmSync(data, { recursive: true, force: true }); });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  await Promise.race([child.exited, until(() => /listening on/.test(out), 'the devservice', 15000)]);
  if (child.failed || child.exitCode !== null) throw new Error(`cannot start ${svcBin}`);
  const url = await until(() => {
    const m = /listening on (http:\/\/[\d.]+:\d+)/.exec(out);
    return m && m[1];
  }, 'the devservice to announce its port');
  const port = Number(new URL(url).port);
  const control = async (p, body) => {
    const r = await fetch(url + '/_control/' + p, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const t = await r.text();
    try { return JSON.parse(t); } catch { return t; }
  };
  return { url, port, child, control };
}

/// One chromium for a test file, with a fresh profile.
export async function launchBrowser() {
  const profile = tempDir('profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 900, height: 900 },
  });
  for (const p of context.pages()) await p.close();
  return {
    context,
    close: async () => { await context.close(); fs.rmSync(profile, { recursive: true, force: true }); },
  };
}

/// Opens the page and records every script error, console error and dialog. Dialogs are
/// answered from `answers` (true accepts) and any dialog without an answer fails the test.
export async function openPage(browser, url = PAGE) {
  const page = await browser.context.newPage();
  onCleanup(() => page.close());
  const problems = [];
  const dialogs = [];
  const answers = [];
  page.on('pageerror', (e) => problems.push(`pageerror: ${e.message}`));
  page.on('console', (m) => {
    // A refused or unreachable request is logged by the browser itself, not by the page's script.
    if (m.type() === 'error' && !/^Failed to load resource/.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  page.on('dialog', async (d) => {
    dialogs.push({ type: d.type(), message: d.message() });
    if (d.type() === 'confirm' && answers.length) {
      if (answers.shift()) await d.accept(); else await d.dismiss();
    } else {
      problems.push(`unexpected ${d.type()}: ${d.message()}`);
      await d.dismiss();
    }
  });
  await page.goto(url);
  return { page, problems, dialogs, answers };
}

export async function shot(page, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, name + '.png'), fullPage: true });
}

/// Text of an element, once it is visible.
export async function visibleText(page, sel) {
  const loc = page.locator(sel);
  await loc.waitFor({ state: 'visible' });
  return loc.textContent();
}

/// The one visible view id, or '' before the first poll.
export async function currentView(page) {
  return page.evaluate(() => ['vPair', 'vMain', 'vJob'].filter((id) => !document.getElementById(id).hidden).join(','));
}

export async function waitView(page, id) {
  await page.locator('#' + id).waitFor({ state: 'visible' });
  return until(async () => (await currentView(page)) === id, `view ${id}`);
}

export const photogenBin = path.join(buildDir, 'tools', 'photogen', 'lumaro-photogen');

/// A folder `name` inside a fresh temporary folder, removed after the test.
export function eventDir(name) {
  const base = tempDir('event');
  onCleanup(() => fs.rmSync(base, { recursive: true, force: true }));
  const dir = path.join(base, name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

/// Real JPEG photos written by our sample-event generator.
export function makePhotos(dir, ...args) {
  execFileSync(photogenBin, [dir, ...args], { stdio: 'ignore' });
}

/// Settings of an account already paired with the stand-in's demo account.
export function paired(svc) {
  return { server: svc.url, token: 'demo-token', name: 'Cuenta Demo', email: 'demo@lumaro.test' };
}

export async function received(svc, endpoint) {
  return (await svc.control('received?endpoint=' + endpoint)).requests;
}

/// Waits for the job view to show an ended job and returns its heading.
export async function jobEnded(page, ms = 30000) {
  return until(async () => {
    const t = await page.locator('#jT').textContent();
    return (await page.locator('#again').isVisible()) && !t.startsWith('Subiendo') && t;
  }, 'the job to end', ms);
}

/// Resolves once the page has sent `n` more state polls than when called.
export async function polls(page, n) {
  const count = () => page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => e.name.endsWith('/api/state')).length);
  const from = await count();
  await until(async () => (await count()) >= from + n, `${n} polls`, 5000 + n * 1500);
}
