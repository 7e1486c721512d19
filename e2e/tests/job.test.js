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
  h.makePhotos(dir, '--count', '4', '--scenes', 'Largada,Llegada', '--rotated', '1', '--size', '1200x800');
  // Slow answers keep the job running long enough to look at it.
  await svc.control('script', { endpoint: 'photos', delayMs: 1500, times: 8 });

  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  await page.fill('#path', dir);
  await page.press('#path', 'Tab');
  await h.until(async () => (await page.inputValue('#t')) === 'Maratón', 'the summary');
  await page.click('#start');
  await h.waitView(page, 'vJob');
  assert.equal(await page.locator('#kSpd').textContent(), '—', 'no speed before two renderings');
  await h.until(async () => (await page.locator('#jT').textContent()) === 'Subiendo Maratón…', 'the running heading');
  assert.equal(await page.locator('#jSub').textContent(), 'La app está procesando y subiendo varias fotos a la vez.');
  await h.until(async () => /^\d+\.\d MB\/s$/.test(await page.locator('#kSpd').textContent()), 'a speed', 20000);

  const done = await page.locator('#kDone').textContent();
  assert.match(done, /^[1-7] \/ 8$/);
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
  await page.fill('#path', dir);
  await page.fill('#t', 'Llegada');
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
