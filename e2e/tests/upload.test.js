// The upload form: folder summary, start checks, new and existing galleries.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as h from '../lib/harness.js';

let browser;
before(async () => { browser = await h.launchBrowser(); });
afterEach(h.cleanup);
after(async () => { await browser?.close(); });

function sparse(file, size) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, '');
  fs.truncateSync(file, size);
}

test('the folder summary counts photos, gigabytes and moments, and names the event', async () => {
  const svc = await h.startService();
  const app = await h.startApp(h.paired(svc));
  // Only sizes matter to the summary, so big photos can be sparse files.
  const dir = h.eventDir('Fiesta de fin de año');
  sparse(path.join(dir, 'top.jpg'), 1200 * 1048576);
  sparse(path.join(dir, 'Largada', 'a.JPG'), 40 * 1048576);
  sparse(path.join(dir, 'Llegada', 'b.png'), 1048576);
  sparse(path.join(dir, 'Llegada', 'notas.txt'), 5);
  sparse(path.join(dir, '<img src=x onerror=alert(1)>', 'c.jpeg'), 1048576);

  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  assert.equal(await page.locator('#scanInfo').textContent(),
    'Si adentro hay subcarpetas (Largada, Llegada…), cada una se vuelve un momento de la galería.');

  // A cancelled chooser changes nothing.
  await page.click('#pick');
  await h.until(() => page.locator('#pick').isEnabled(), 'the chooser to close');
  assert.equal(await page.inputValue('#path'), '');

  app.answerPick(dir);
  await page.click('#pick');
  await h.until(async () => (await page.inputValue('#path')) === dir, 'the chosen path');
  await h.until(async () => (await page.locator('#scanInfo b').count()) === 1, 'the summary');
  assert.equal(await page.locator('#scanInfo').textContent(),
    '4 fotos (1.21 GB) en 3 momentos: <img src=x onerror=alert(1)>, Largada, Llegada');
  assert.equal(await page.locator('#scanInfo b').textContent(), '4 fotos');
  assert.equal(await page.inputValue('#t'), 'Fiesta de fin de año');
  await h.shot(page, 'form-summary');

  // A typed path: errors are shown as they come; the name is filled only while empty, and a
  // trailing separator still names the last folder.
  await page.fill('#path', '/no/existe');
  await page.press('#path', 'Tab');
  await h.until(async () => (await page.locator('#scanInfo').textContent()) === 'No encontramos esa carpeta', 'the scan error');
  await page.fill('#t', 'Mi nombre');
  await page.fill('#path', `  ${path.join(dir, 'Largada')}/ `);
  await page.press('#path', 'Tab');
  await h.until(async () => (await page.locator('#scanInfo').textContent()) === '1 fotos (0.04 GB)', 'the summary without moments');
  assert.equal(await page.inputValue('#t'), 'Mi nombre');
  await page.fill('#t', '');
  await page.fill('#path', `${path.join(dir, 'Largada')}/`);
  await page.press('#path', 'Tab');
  await h.until(async () => (await page.inputValue('#t')) === 'Largada', 'the name from the path');
  assert.deepEqual(problems, []);
});

test('the start checks come in order and the new gallery reaches the service as filled in', async () => {
  const svc = await h.startService();
  await h.startApp(h.paired(svc));
  const dir = h.eventDir('Carrera');
  h.makePhotos(dir, '--count', '1', '--scenes', 'Largada', '--top', '1', '--rotated', '0', '--size', '320x240');

  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  const startErr = async () => {
    await h.until(() => page.locator('#start').isEnabled(), 'the start call');
    return page.locator('#startErr').textContent();
  };
  await page.click('#start');
  assert.equal(await startErr(), 'Elegí la carpeta con las fotos');
  await page.fill('#path', '   ');
  await page.click('#start');
  assert.equal(await startErr(), 'Elegí la carpeta con las fotos');
  await page.fill('#path', dir);
  await page.click('#start');
  assert.equal(await startErr(), 'Poné el nombre del evento');
  await h.until(async () => (await page.inputValue('#t')) === 'Carrera', 'the name from the summary');
  await page.click('text=Sumar a una que ya tengo');
  assert.equal(await page.locator('#gsel option').textContent(), 'Todavía no tenés galerías');
  await page.click('#start');
  assert.equal(await startErr(), 'Elegí una galería');
  await h.shot(page, 'form-existing-empty');
  await page.click('text=Galería nueva');
  assert.equal(await page.locator('#newF').isVisible(), true);
  assert.equal(await page.locator('#oldF').isVisible(), false);

  // Each try below is refused by the service, so the form stays and the next one follows.
  const tries = [];
  const attempt = async (answer, message) => {
    await svc.control('script', { endpoint: 'newgallery', ...answer });
    await page.click('#start');
    assert.equal(await startErr(), message);
    const got = await h.received(svc, 'newgallery');
    tries.push(got[got.length - 1].json);
  };
  const limit = { status: 403, json: { error: 'limit' } };
  const broken = { status: 500, json: { error: 'boom' } };

  await page.fill('#t', '  Carrera 10K  ');
  await page.selectOption('#k', 'fiestas');
  await page.fill('#d', ' 13 de diciembre');
  await page.fill('#p', 'La Plata ');
  await page.fill('#price', '');
  await attempt(limit, 'Llegaste al límite de galerías de tu plan');
  assert.deepEqual(tries[0], { t: 'Carrera 10K', k: 'fiestas', d: ' 13 de diciembre', p: 'La Plata ',
    price: 0, pack: 0, priv: false, pass: '' });

  await page.fill('#price', '4000');
  await page.fill('#pack', '4500');
  await attempt(broken, 'No pudimos crear la galería');
  assert.deepEqual([tries[1].price, tries[1].pack], [4000, 4000]);

  await page.fill('#pack', '');
  assert.equal(await page.locator('#passW').isVisible(), false);
  await page.check('#priv');
  assert.equal(await page.locator('#passW').isVisible(), true);
  const drawn = await page.inputValue('#pass');
  assert.match(drawn, /^[0-9a-z]{6}$/);
  await h.shot(page, 'form-private');
  const wmBefore = (await h.received(svc, 'wm')).length;
  await attempt(broken, 'No pudimos crear la galería');
  assert.deepEqual([tries[2].price, tries[2].pack, tries[2].priv, tries[2].pass], [4000, 4000, true, drawn]);
  assert.equal((await h.received(svc, 'wm')).length, wmBefore, 'a private start needs no watermark');

  // A password typed by hand survives unchecking and checking again, and is sent either way.
  await page.fill('#pass', 'mi-clave');
  await page.uncheck('#priv');
  assert.equal(await page.locator('#passW').isVisible(), false);
  await page.fill('#pack', '0');
  await attempt(broken, 'No pudimos crear la galería');
  assert.deepEqual([tries[3].pack, tries[3].priv, tries[3].pass], [4000, false, 'mi-clave']);
  await page.check('#priv');
  assert.equal(await page.inputValue('#pass'), 'mi-clave');
  await page.uncheck('#priv');

  // A folder without photos is refused by the program before any gallery is made.
  const empty = h.eventDir('Vacía');
  await page.fill('#path', empty);
  await page.click('#start');
  assert.equal(await startErr(), 'No encontramos fotos JPG o PNG en esa carpeta');
  assert.equal((await h.received(svc, 'newgallery')).length, 4);

  // Clicked twice in a row, "Subir fotos" starts one job in one new gallery.
  await page.fill('#path', dir);
  await page.fill('#price', '6000');
  await page.fill('#pack', '3000');
  await page.dblclick('#start');
  await h.waitView(page, 'vJob');
  assert.equal(await h.jobEnded(page), '¡Listo! Tus fotos están online');
  const made = await h.received(svc, 'newgallery');
  assert.equal(made.length, 5);
  assert.deepEqual(made[4].json, { t: 'Carrera 10K', k: 'fiestas', d: ' 13 de diciembre', p: 'La Plata ',
    price: 6000, pack: 3000, priv: false, pass: 'mi-clave' });
  assert.equal((await svc.control('photos?g=g1')).photos.length, 2);
  assert.equal(await page.locator('#startErr').textContent(), '');
  assert.deepEqual(problems, []);
});

test('an existing gallery is listed, chosen and uploaded to; "Subir otra carpeta" lists again', async () => {
  const svc = await h.startService();
  const app = await h.startApp(h.paired(svc));
  await svc.control('galleries', { t: 'Carrera 10K', photos: 250 });
  await svc.control('galleries', { t: 'Boda <i>Ana</i> · civil', priv: true, photos: 3 });
  const dir = h.eventDir('Boda');
  h.makePhotos(dir, '--count', '2', '--scenes', 'Civil', '--rotated', '1', '--size', '320x240');

  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  await page.click('text=Sumar a una que ya tengo');
  assert.equal(await page.locator('#newF').isVisible(), false);
  const options = () => page.locator('#gsel option').evaluateAll((os) => os.map((o) => [o.value, o.dataset.priv, o.textContent]));
  await h.until(async () => (await options()).length === 2, 'the gallery list');
  assert.deepEqual(await options(), [['g1', '0', 'Carrera 10K · 250 fotos'], ['g2', '1', 'Boda <i>Ana</i> · civil · 3 fotos']]);
  assert.equal(await page.locator('#gsel i').count(), 0);
  await h.shot(page, 'form-existing');

  await page.selectOption('#gsel', 'g2');
  await page.fill('#path', dir);
  const wmBefore = (await h.received(svc, 'wm')).length;
  await page.click('#start');
  await h.waitView(page, 'vJob');
  assert.equal(await h.jobEnded(page), '¡Listo! Tus fotos están online');
  assert.equal((await svc.control('photos?g=g2')).photos.length, 2);
  assert.equal((await h.received(svc, 'newgallery')).length, 0);
  assert.equal((await h.received(svc, 'wm')).length, wmBefore, 'the private gallery needs no watermark');

  await page.click('#view');
  await h.until(() => app.opened().includes(`${svc.url}/#galeria/g2`), 'the gallery link to open');

  await svc.control('galleries', { t: 'Cumple', photos: 0 });
  await page.click('#again');
  await h.waitView(page, 'vMain');
  assert.equal(await page.inputValue('#path'), dir);
  await h.until(async () => (await options()).length === 3, 'the list to load again');
  assert.deepEqual((await options())[2], ['g3', '0', 'Cumple · 0 fotos']);
  assert.deepEqual(problems, []);
});
