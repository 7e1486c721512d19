// The job view: a running job, pausing it, and the end of a job with skipped and failed photos.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as h from '../lib/harness.js';

let browser;
before(async () => { browser = await h.launchBrowser(); });
afterEach(h.cleanup);
after(async () => { await browser?.close(); });

const DURATION = /^(\d+ s|\d+ min|\d+\.\d h)$/;

test('a running job shows bar, figures and current photo, and "Pausar" ends it', async () => {
  const svc = await h.startService();
  await h.startApp(h.paired(svc));
  const dir = h.eventDir('Maratón');
  h.makePhotos(dir, '--count', '5', '--scenes', 'Largada,Llegada', '--rotated', '1', '--size', '1200x800');
  // Slow answers keep the job running long enough to look at it.
  await svc.control('script', { endpoint: 'photos', delayMs: 1500, times: 10 });

  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  await page.fill('#path', dir);
  await page.press('#path', 'Tab');
  await h.until(async () => (await page.inputValue('#t')) === 'Maratón', 'the summary');
  await page.click('#start');
  await h.waitView(page, 'vJob');
  await h.until(async () => (await page.locator('#jT').textContent()) === 'Subiendo Maratón…', 'the running heading');
  assert.equal(await page.locator('#jSub').textContent(), 'La app está procesando y subiendo varias fotos a la vez.');
  await h.until(async () => /^\d+\.\d MB\/s$/.test(await page.locator('#kSpd').textContent()), 'a speed', 20000);

  const done = await page.locator('#kDone').textContent();
  assert.match(done, /^[1-9] \/ 10$/);
  const width = await page.locator('#jBar').evaluate((e) => parseFloat(e.style.width));
  assert.ok(width > 0 && width < 100, `bar at ${width}%`);
  assert.match(await page.locator('#kEta').textContent(), DURATION);
  assert.equal(await page.locator('#kErr').textContent(), '0');
  assert.match(await page.locator('#jCur').textContent(), /^Ahora: IMG_\d{4}\.jpg$/);
  assert.deepEqual(await Promise.all(['#cancel', '#view', '#again'].map((s) => page.locator(s).isVisible())),
    [true, false, false]);
  await h.shot(page, 'job-running');

  await page.click('#cancel');
  assert.equal(await h.jobEnded(page), '¡Listo! Tus fotos están online');
  const [finished, total] = (await page.locator('#kDone').textContent()).split(' / ').map(Number);
  assert.ok(finished < total, `paused at ${finished} of ${total}`);
  assert.match(await page.locator('#jSub').textContent(), /^Tardó \d+ s\.$/);
  assert.equal(await page.locator('#kEta').textContent(), '—');
  assert.equal(await page.locator('#jCur').textContent(), '');
  assert.deepEqual(await Promise.all(['#cancel', '#view', '#again'].map((s) => page.locator(s).isVisible())),
    [false, true, true]);
  await h.shot(page, 'job-paused');
  assert.deepEqual(problems, []);
});

test('uploading again skips what is there; a broken file ends the job with errors and the hint', async () => {
  const svc = await h.startService();
  const app = await h.startApp(h.paired(svc));
  const dir = h.eventDir('Llegada');
  h.makePhotos(dir, '--count', '3', '--scenes', 'Meta', '--rotated', '1', '--size', '320x240');

  const { page, problems, dialogs } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  await page.fill('#t', 'Llegada');
  await page.fill('#path', dir);
  await page.click('#start');
  assert.equal(await h.jobEnded(page), '¡Listo! Tus fotos están online');
  assert.match(await page.locator('#jSub').textContent(), /^Tardó (\d+ s|—)\.$/);
  assert.equal(await page.locator('#kDone').textContent(), '3 / 3');
  await h.shot(page, 'job-done');

  // A file whose name is markup and whose content is no image.
  const bad = '<img src=x onerror=alert(1)>.jpg';
  fs.writeFileSync(path.join(dir, 'Meta', bad), 'no soy una foto');
  await page.click('#again');
  await h.waitView(page, 'vMain');
  await page.click('text=Sumar a una que ya tengo');
  await h.until(async () => (await page.locator('#gsel option').first().textContent()) === 'Llegada · 3 fotos', 'the list');
  await page.click('#start');
  await h.until(async () => (await page.locator('#jT').textContent()) === 'Terminó con algunos errores', 'the end with errors');
  assert.equal(await page.locator('#kDone').textContent(), '3 / 4');
  assert.equal(await page.locator('#kErr').textContent(), '1');
  assert.match(await page.locator('#jSub').textContent(), /^3 ya estaban subidas y se salteó\. Tardó (\d+ s|—)\.$/);
  const lines = await page.locator('#jErrs > div').evaluateAll((ds) => ds.map((d) => [d.className, d.textContent]));
  assert.deepEqual(lines, [
    ['', `${bad}: no se pudo leer la imagen`],
    ['hint', 'Volvé a subir la misma carpeta a la misma galería: se suben solo las que faltan.'],
  ]);
  assert.equal(await page.locator('#jErrs img').count(), 0);
  assert.equal((await svc.control('photos?g=g1')).photos.length, 3);
  await h.shot(page, 'job-errors');

  await page.click('#view');
  await h.until(() => app.opened().includes(`${svc.url}/#galeria/g1`), 'the gallery link to open');
  assert.deepEqual(dialogs, []);
  assert.deepEqual(problems, []);
});

test('job rendering rules: durations, smoothed speed, time left, headings', async () => {
  await h.startApp({ server: 'http://127.0.0.1:9', token: 't', name: 'Ana' });
  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  // The job view's renderer, fed by hand in the real page; the polls leave that view alone here.
  const r = await page.evaluate(() => {
    const $ = (id) => document.getElementById(id).textContent;
    const out = { dur: [0, -1, NaN, Infinity, 59.4, 59.6, 3599, 3600, 5400].map(dur) };
    const started = Date.now() - 10000;
    const job = (o) => ({ running: true, total: 10, done: 0, failed: 0, skipped: 0, title: '', started, bytes: 0, ...o });
    lastT = 0; spd = 0;
    renderJob(job({}));
    out.first = [$('kSpd'), $('kEta'), $('jT'), $('kDone')];
    lastT -= 1000;
    renderJob(job({ bytes: 2 * 1048576, done: 2 }));
    out.second = [$('kSpd'), $('kEta')];
    lastT -= 1000;
    renderJob(job({ bytes: 2 * 1048576, done: 2 }));
    out.still = $('kSpd');
    renderJob(job({ running: false, done: 10, skipped: 2, finished: started + 59600, title: 'X' }));
    out.end = [$('jT'), $('jSub'), $('kEta'), $('jCur')];
    return out;
  });
  assert.deepEqual(r.dur, ['—', '—', '—', '—', '59 s', '60 s', '60 min', '1.0 h', '1.5 h']);
  // Nothing done yet: the rate floor of 0.01 photos a second gives 100 s a photo.
  assert.deepEqual(r.first, ['—', '17 min', 'Subiendo tu galería…', '0 / 10']);
  // 2 MiB in one second; then a second without new bytes keeps 0.7 of it. 8 left at 2 in 10 s.
  assert.deepEqual(r.second, ['2.0 MB/s', '40 s']);
  assert.equal(r.still, '1.4 MB/s');
  assert.deepEqual(r.end, ['¡Listo! Tus fotos están online', '2 ya estaban subidas y se salteó. Tardó 60 s.', '—', '']);
  assert.deepEqual(problems, []);
});
