// The main road: what the browser enters and uploads is exactly what the read-back holds.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import {
  EXCLUSIVE_LABEL, SUBSCRIPTION_LABEL, byItemId, completion, itemBox, loggedInPage,
  registerAndReview, upload, useFixture,
} from './support.mjs';


const fx = useFixture();
beforeEach(() => fx.market.reset());

test('one row: upload, fill, register and review arrive exactly as entered', async () => {
  const image = fx.images.image('夕焼け 海辺 01.png', 300 * 1024);
  const page = await loggedInPage(fx.browser, fx.market);
  await upload(page, fx.market, image);
  assert.ok(page.url().startsWith(fx.market.uploadUrl), page.url());

  const box = itemBox(page, image.name);
  await box.waitFor();
  const id = await box.locator('input.submit_items').first().getAttribute('id');
  const { uploads } = await fx.market.records();
  assert.deepEqual(uploads, [
    { file_name: image.name, bytes: image.bytes, sha256: image.sha256, item_id: id },
  ]);

  // Earlier items of the account are still listed, some of them selected.
  const all = page.locator('input.submit_items');
  const states = [];
  for (let i = 0; i < await all.count(); ++i) {
    const other = all.nth(i);
    states.push([await other.getAttribute('id'), await other.isChecked()]);
    if (await other.getAttribute('id') !== id && await other.isChecked()) await other.uncheck();
  }
  assert.deepEqual(states, [['90001', true], ['90002', false], ['90003', true], [id, false]]);
  await page.locator(byItemId(id)).check();

  await page.locator(byItemId(id, '-title')).fill('夕暮れの海辺');
  const tagInput = page.locator(byItemId(id, '-input-tags'));
  for (const tag of ['夕焼け', '海', 'golden hour']) {
    await tagInput.fill(tag);
    await page.keyboard.press('Enter');
    assert.equal(await tagInput.inputValue(), '');
  }
  const comment = page.locator(byItemId(id, '-comment'));
  assert.equal(await comment.isVisible(), false);
  await page.locator(byItemId(id, '-input-field') + ' a.supplement').click();
  await comment.fill('波打ち際の光,\n"引用符" も');
  await page.locator(byItemId(id, '-min_size')).selectOption({ value: '0' });
  await page.getByRole('checkbox', { name: EXCLUSIVE_LABEL }).check();
  assert.equal(await page.getByRole('checkbox', { name: SUBSCRIPTION_LABEL }).isChecked(), false);
  await page.locator(byItemId(id, '-is_ai_generated')).check();

  await registerAndReview(page);
  await completion(page).waitFor({ state: 'visible' });

  assert.deepEqual((await fx.market.records()).registrations, [{
    item_id: id,
    file_name: image.name,
    title: '夕暮れの海辺',
    tags: ['夕焼け', '海', 'golden hour'],
    comment: '波打ち際の光,\n"引用符" も',
    min_size: '0',
    exclusive: true,
    subscription: false,
    ai_generated: true,
    review_applied: true,
  }]);
});

test('every checked item is registered, and registered items leave the list', async () => {
  const image = fx.images.image('new.png');
  const page = await loggedInPage(fx.browser, fx.market);
  await upload(page, fx.market, image);
  const box = itemBox(page, image.name);
  await box.locator('input.submit_items').check();
  await page.getByRole('button', { name: '選択した作品を登録' }).click();
  await page.locator('#confirm_upload_btn').waitFor({ state: 'visible' });

  const { registrations, uploads } = await fx.market.records();
  assert.deepEqual(registrations.map((r) => [r.item_id, r.file_name, r.review_applied]), [
    ['90001', 'existing_sunrise.png', false],
    ['90003', 'existing_meadow.jpg', false],
    [uploads[0].item_id, 'new.png', false],
  ]);
  // Defaults of an untouched item.
  assert.deepEqual(registrations[0], {
    item_id: '90001', file_name: 'existing_sunrise.png', title: '', tags: [], comment: '',
    min_size: '2', exclusive: false, subscription: false, ai_generated: false,
    review_applied: false,
  });

  await page.reload();
  await page.locator('#item_submits_list .smt-box-8').first().waitFor();
  assert.deepEqual(await page.locator('#item_submits_list .smt-box-8 .file-name').allTextContents(),
    ['existing_harbor.png']);
});

test('bad input is refused and records nothing', async () => {
  const state = await fx.market.storageState();
  const cookie = `${state.cookies[0].name}=${state.cookies[0].value}`;
  const register = (body) => fetch(fx.market.base + '/api/register', {
    method: 'POST', headers: { Cookie: cookie }, body: JSON.stringify(body),
  }).then((r) => r.status);
  const item = { item_id: '90002', title: 't', tags: [], comment: '', min_size: '1', ai_generated: false };
  const cases = [
    [{ items: [item] }, 400],  // page switches missing altogether
    [{ items: [], exclusive: null, subscription: null }, 400],
    [{ items: [{ ...item, item_id: 'nope' }], exclusive: true, subscription: true }, 400],
    [{ items: [item, { ...item, item_id: '90001', min_size: '4' }], exclusive: true, subscription: true }, 400],
    [{ items: [item, item], exclusive: true, subscription: true }, 400],
    [{ items: [{ ...item, tags: ['a', 1] }], exclusive: true, subscription: true }, 400],
  ];
  for (const [body, status] of cases) assert.equal(await register(body), status, JSON.stringify(body));
  const noSession = await fetch(fx.market.base + '/api/register', { method: 'POST', body: '{}' });
  assert.equal(noSession.status, 401);

  // An upload without a session is sent to the login page and not kept.
  const form = new FormData();
  form.append('file', new Blob([Buffer.from('x')]), 'x.png');
  const anonymous = await fetch(fx.market.uploadUrl, { method: 'POST', body: form, redirect: 'manual' });
  assert.equal(anonymous.status, 302);
  assert.equal(anonymous.headers.get('location'), '/user_login/login');

  assert.deepEqual(await fx.market.records(), { uploads: [], registrations: [] });
});
