// Closing the app, reloads and second tabs, replies that are not JSON, and other sites' pages.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import * as h from '../lib/harness.js';

let browser;
before(async () => { browser = await h.launchBrowser(); });
afterEach(h.cleanup);
after(async () => { await browser?.close(); });

const offline = { server: 'http://127.0.0.1:9', token: 't', name: 'Ana' };

async function closedPage(page) {
  await h.until(async () => (await page.locator('h1').allTextContents()).join() === 'La app se cerró', 'the closing text');
  assert.equal(await page.locator('p.muted').textContent(), 'Podés cerrar esta pestaña.');
  assert.equal(await page.locator('#vMain, #vJob, #vPair, footer').count(), 0);
}

/// A slow job of `n` photos started from the page.
async function startSlowJob(page, svc, n) {
  const dir = h.eventDir('Recital');
  h.makePhotos(dir, '--count', String(n), '--scenes', 'Escenario', '--rotated', '0', '--size', '320x240');
  await svc.control('script', { endpoint: 'photos', delayMs: 2000, times: n });
  await page.fill('#t', 'Recital');
  await page.fill('#path', dir);
  await page.click('#start');
  await h.until(async () => (await page.locator('#jT').textContent()) === 'Subiendo Recital…', 'the running job', 20000,
    async () => JSON.stringify([await h.currentView(page), await page.locator('#startErr').textContent(), await page.locator('#jT').textContent()]));
  return dir;
}

test('"Cerrar la app" without a job closes at once; later polls find no server and change nothing', async () => {
  const app = await h.startApp(offline);
  const { page, problems, dialogs } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  await page.click('#quit');
  await closedPage(page);
  assert.deepEqual(await app.child.exited, { code: 0, sig: null });
  await h.polls(page, 2);
  await closedPage(page);
  await h.shot(page, 'closed');
  assert.deepEqual(dialogs, []);
  assert.deepEqual(problems, []);
});

test('a reload during a job and a second tab show the job; unpaired shows pairing; closing asks while it runs', async () => {
  const svc = await h.startService();
  const app = await h.startApp(h.paired(svc));
  const one = await h.openPage(browser);
  await h.waitView(one.page, 'vMain');
  const dir = await startSlowJob(one.page, svc, 10);

  await one.page.reload();
  await h.waitView(one.page, 'vJob');
  await h.until(async () => (await one.page.locator('#jT').textContent()) === 'Subiendo Recital…', 'the job after a reload');
  const two = await h.openPage(browser);
  await h.waitView(two.page, 'vJob');
  await h.until(async () => (await two.page.locator('#jT').textContent()) === 'Subiendo Recital…', 'the job in a second tab');

  two.answers.push(false);
  await two.page.click('#quit');
  await h.until(() => two.dialogs.length === 1, 'the confirmation');
  assert.deepEqual(two.dialogs[0], { type: 'confirm', message: 'Hay una subida en curso. ¿Cerrar igual?' });
  assert.equal((await h.apiCall('state')).job.running, true);
  assert.equal(await h.currentView(two.page), 'vJob');

  // Paused from the second tab, the first one sees the end too.
  await two.page.click('#cancel');
  assert.equal(await h.jobEnded(one.page), '¡Listo! Tus fotos están online');
  assert.equal(await h.jobEnded(two.page), '¡Listo! Tus fotos están online');

  await startSlowJobAgain(one.page, svc, dir);
  // Unpaired while the job runs: the pairing view, and closing still asks.
  await h.apiCall('unpair', {});
  await h.waitView(one.page, 'vPair');
  assert.equal((await h.apiCall('state')).job.running, true);
  one.answers.push(true);
  await one.page.click('#quit');
  await closedPage(one.page);
  assert.equal(one.dialogs.length, 1);
  assert.deepEqual(await app.child.exited, { code: 0, sig: null });
  await h.polls(two.page, 2);
  assert.equal(await h.currentView(two.page), 'vPair');
  assert.deepEqual([...one.problems, ...two.problems], []);
});

async function startSlowJobAgain(page, svc, dir) {
  await page.click('#again');
  await h.waitView(page, 'vMain');
  await page.fill('#t', 'Recital');
  await page.fill('#path', dir);
  await svc.control('script', { endpoint: 'photos', delayMs: 2000, times: 10 });
  await page.click('#start');
  await h.until(async () => (await page.locator('#jT').textContent()) === 'Subiendo Recital…', 'the second job', 20000,
    async () => JSON.stringify([await h.currentView(page), await page.locator('#startErr').textContent(), await page.locator('#jT').textContent(), (await h.apiCall('state')).job]));
}

/// Something else on the program's port, answering every request with a page of HTML.
async function foreignServer() {
  const paths = [];
  const server = http.createServer((req, res) => {
    paths.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><p>otra cosa</p>');
  });
  await h.until(() => new Promise((resolve) => {
    server.once('error', () => resolve(false));
    server.listen(47312, '127.0.0.1', () => resolve(true));
  }), 'port 47312');
  return { paths, close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }) };
}

test('replies that are not JSON, and then no server at all, change nothing on the page', async () => {
  const app = await h.startApp(offline);
  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  await page.fill('#t', 'Algo');
  await page.fill('#path', '/tmp');
  await app.stop();

  const other = await foreignServer();
  try {
    await h.until(() => other.paths.filter((p) => p === '/api/state').length >= 2, 'polls to reach it');
    await page.click('#start');
    await h.until(() => other.paths.includes('/api/start'), 'the start call');
    await h.until(() => page.locator('#start').isEnabled(), 'the start button');
    await page.click('#pick');
    await h.until(() => other.paths.includes('/api/pick'), 'the pick call');
    await h.until(() => page.locator('#pick').isEnabled(), 'the pick button');
    assert.equal(await h.currentView(page), 'vMain');
    assert.equal(await page.locator('#who').textContent(), 'Conectado como Ana');
    assert.equal(await page.locator('#startErr').textContent(), '');
  } finally {
    await other.close();
  }
  await h.polls(page, 2);
  assert.equal(await h.currentView(page), 'vMain');
  assert.equal(await page.locator('#who').textContent(), 'Conectado como Ana');
  assert.equal(await page.inputValue('#t'), 'Algo');
  assert.deepEqual(problems, []);
});

test('a page of another origin cannot drive the app by form, fetch or image', async () => {
  const app = await h.startApp(offline);
  const evil = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><iframe name="sink"></iframe>
<form id="f" method="POST" action="http://127.0.0.1:47312/api/unpair" target="sink" enctype="text/plain">
<input name='{"code":"' value='x"}'></form>
<script>
const app = 'http://127.0.0.1:47312/api/';
// Each attempt settles within a few seconds, whatever the browser does with it.
const settle = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r('timeout'), 4000))]);
const img = (u) => settle(new Promise((r) => { const i = new Image(); i.onload = () => r('loaded'); i.onerror = () => r('error'); i.src = u; }));
const call = (u, o) => settle(fetch(u, o).then((r) => 'answered ' + r.type + ' ' + r.status, () => 'refused'));
const sent = settle(new Promise((r) => { document.querySelector('iframe').onload = () => r('form sent'); }));
document.getElementById('f').submit();
Promise.all([
  sent,
  call(app + 'unpair', { method: 'POST', headers: { 'X-Lumaro-Uploader': '1', 'Content-Type': 'application/json' }, body: '{}' }),
  call('http://localhost:47312/api/state', { headers: { 'X-Lumaro-Uploader': '1' } }),
  call(app + 'unpair', { method: 'POST', mode: 'no-cors', body: '{}' }),
  img(app + 'unpair'),
  img('http://localhost:47312/api/quit'),
]).then((v) => { window.results = v; });
</script>`);
  });
  await new Promise((r) => evil.listen(0, '127.0.0.1', r));
  try {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${evil.address().port}/`);
    const results = await h.until(() => page.evaluate(() => window.results), 'the attempts');
    // No answer ever reaches the other page: preflights fail, opaque answers carry nothing.
    const [form, withMarker, peek, noCors, img1, img2] = results;
    assert.ok(['form sent', 'timeout'].includes(form), form);
    assert.ok(['refused', 'timeout'].includes(withMarker), withMarker);
    assert.ok(['refused', 'timeout'].includes(peek), peek);
    assert.ok(['answered opaque 0', 'refused', 'timeout'].includes(noCors), noCors);
    assert.ok(['error', 'timeout'].includes(img1) && ['error', 'timeout'].includes(img2), `${img1} ${img2}`);
    await page.close();
    // Long enough for a quit that got through to have ended the program.
    await h.delay(600);
    assert.equal(app.child.exitCode, null);
    const state = await h.apiCall('state');
    assert.equal(state.paired, true);
    assert.equal(state.name, 'Ana');
  } finally {
    evil.closeAllConnections();
    await new Promise((r) => evil.close(r));
  }
});
