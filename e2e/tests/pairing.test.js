// Pairing view, pairing by code, unpairing, and the page with no server behind it.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as h from '../lib/harness.js';

let browser;
before(async () => { browser = await h.launchBrowser(); });
afterEach(h.cleanup);
after(async () => { await browser?.close(); });

test('a first poll that fails shows the pairing view with no account line', async () => {
  const app = await h.startApp({ server: 'http://127.0.0.1:9', token: 't', name: 'Ana' });
  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  // Going back to the page after the program ended loads it again from the browser's cache:
  // a fresh script whose very first poll finds no server.
  await page.goto('data:text/html,<p>otra</p>');
  await app.stop();
  await page.goBack();
  assert.equal(await page.evaluate(() => document.readyState !== 'loading'), true);
  await h.waitView(page, 'vPair');
  assert.equal(await page.locator('#who').textContent(), '');
  await h.until(() => page.evaluate(() => performance.getEntriesByType('resource')
  .some((e) => e.name.endsWith('/api/state'))), 'a poll');
  assert.deepEqual(problems, []);
});

test('a wrong code shows the service error; the right one leads to the upload form', async () => {
  const svc = await h.startService();
  await h.startApp({ server: svc.url });
  const { page, problems } = await h.openPage(browser);
  await h.waitView(page, 'vPair');
  assert.equal(await page.locator('#who').textContent(), '');
  await h.shot(page, 'pairing');

  await page.fill('#code', 'zzzz9999');
  await page.press('#code', 'Enter');
  assert.equal(await h.visibleText(page, '#pairErr:not(:empty)'),
    'Código inválido o vencido. Generá uno nuevo desde tu panel.');
  await h.shot(page, 'pairing-error');
  assert.equal(await h.currentView(page), 'vPair');

  // Typed in lower case and double-clicked: one claim goes out, and it pairs.
  await svc.control('clear-received', {});
  await page.fill('#code', 'demo2024');
  await page.dblclick('#pairBtn');
  await h.waitView(page, 'vMain');
  assert.equal(await page.locator('#who').textContent(), 'Conectado como Cuenta Demo');
  assert.equal(await page.locator('#pairErr').textContent(), '');
  const claims = (await svc.control('received?endpoint=claim')).requests;
  assert.equal(claims.length, 1);
  assert.equal(claims[0].json.code, 'DEMO2024');
  assert.deepEqual(problems, []);
});

test('"Desconectar cuenta" asks first and then forgets the account', async () => {
  const app = await h.startApp({ server: 'http://127.0.0.1:9', token: 't', name: '', email: 'ana@example.com' });
  const { page, problems, dialogs, answers } = await h.openPage(browser);
  await h.waitView(page, 'vMain');
  assert.equal(await page.locator('#who').textContent(), 'Conectado como ana@example.com');

  answers.push(false);
  await page.click('#unpair');
  await h.until(() => dialogs.length === 1, 'the confirmation');
  assert.deepEqual(dialogs[0], { type: 'confirm', message: '¿Desconectar esta compu de tu cuenta?' });
  assert.equal((await h.apiCall('state')).paired, true);
  assert.equal(new URL(page.url()).hash, '', 'the link is not followed');

  answers.push(true);
  await page.click('#unpair');
  await h.waitView(page, 'vPair');
  assert.equal(await page.locator('#who').textContent(), '');
  const saved = JSON.parse(fs.readFileSync(path.join(app.cfgDir, 'config.json'), 'utf8'));
  assert.equal(saved.token, '');
  assert.deepEqual(problems, []);
});
