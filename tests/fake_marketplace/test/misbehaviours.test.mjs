// Each misbehaviour, switched per test through /__test/config, does what it says; the start
// flags set the same switches.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import {
  EXCLUSIVE_LABEL, LOGIN_PATH, SUBSCRIPTION_LABEL, byItemId, chooseFile, completion, itemBox,
  loggedInPage, registerAndReview, startMarket, upload, useFixture,
} from './support.mjs';


const fx = useFixture();

// Uploads one image and returns the page with the new item's id (from the read-back).
async function uploaded(page, name = 'sample.png') {
  const image = fx.images.image(name);
  await upload(page, fx.market, image);
  const { uploads } = await fx.market.records();
  // The item list is filled in by the page's script after it loads: counts taken before the
  // new box is there would prove nothing.
  if (page.url().startsWith(fx.market.uploadUrl)) {
    await page.locator('#item_submits_list .smt-box-8').filter({ hasText: image.name }).last().waitFor();
  }
  return { image, id: uploads.at(-1).item_id };
}

async function registerOnly(page, id) {
  await page.locator(byItemId(id)).check();
  await page.getByRole('button', { name: '選択した作品を登録' }).click();
}

const stillAbsent = (locator, ms = 1500) =>
  locator.waitFor({ state: 'attached', timeout: ms }).then(() => false, () => true);

const cases = {
  redirect_after_upload: async (page) => {
    const { image } = await uploaded(page);
    assert.equal(page.url(), fx.market.base + '/mypage/');
    assert.equal((await fx.market.records()).uploads[0].file_name, image.name);
  },
  session_expired: async (page) => {
    await page.goto(fx.market.uploadUrl);
    assert.equal(page.url(), fx.market.base + LOGIN_PATH);
  },
  no_comment_toggle: async (page) => {
    const { id } = await uploaded(page);
    assert.equal(await page.locator(byItemId(id, '-input-field') + ' a.supplement').count(), 0);
    assert.equal(await page.locator(byItemId(id, '-comment')).isVisible(), false);
  },
  preview_delay_ms: async (page) => {
    await chooseFile(page, fx.market, fx.images.image('slow.png'));
    assert.equal(await page.locator('#file_preview p.dd-up-txt').isVisible(), true);
    assert.equal(await page.locator('#file_preview li').count(), 0);
    await page.locator('#file_preview li').first().waitFor({ state: 'visible' });
    assert.equal(await page.locator('#file_preview p.dd-up-txt').isVisible(), false);
  },
  duplicate_file_name: async (page) => {
    const { image, id } = await uploaded(page);
    const boxes = page.locator('#item_submits_list .smt-box-8').filter({ hasText: image.name });
    assert.equal(await boxes.count(), 2);
    assert.notEqual(await boxes.first().locator('input.submit_items').getAttribute('id'), id);
    assert.equal(await itemBox(page, image.name).locator('input.submit_items').getAttribute('id'), id);
  },
  box_without_checkbox: async (page) => {
    const { image } = await uploaded(page);
    assert.equal(await itemBox(page, image.name).locator('input.submit_items').count(), 0);
  },
  checkbox_without_id: async (page) => {
    const { image, id } = await uploaded(page);
    const box = itemBox(page, image.name);
    assert.equal(await box.locator('input.submit_items').getAttribute('id'), null);
    assert.equal(await page.locator(byItemId(id, '-title')).count(), 1);
  },
  checkbox_with_empty_id: async (page) => {
    const { image } = await uploaded(page);
    assert.equal(await itemBox(page, image.name).locator('input.submit_items').getAttribute('id'), '');
  },
  quote_in_id: async (page) => {
    const { image, id } = await uploaded(page);
    assert.match(id, /"/);
    assert.equal(await itemBox(page, image.name).locator('input.submit_items').getAttribute('id'), id);
    // Written between double quotes unescaped, the id no longer names its element.
    const naive = page.locator(`[id="${id}-title"]`);
    assert.equal(await naive.count().catch(() => 0), 0);
    await page.locator(byItemId(id, '-title')).fill('引用符入りのID');
    await registerOnly(page, id);
    await page.locator('#confirm_upload_btn').waitFor({ state: 'visible' });
    const [record] = (await fx.market.records()).registrations.filter((r) => r.item_id === id);
    assert.equal(record.title, '引用符入りのID');
  },
  no_page_checkboxes: async (page) => {
    const { id } = await uploaded(page);
    assert.equal(await page.getByRole('checkbox', { name: EXCLUSIVE_LABEL }).count(), 0);
    assert.equal(await page.getByRole('checkbox', { name: SUBSCRIPTION_LABEL }).count(), 0);
    await registerOnly(page, id);
    await page.locator('#confirm_upload_btn').waitFor({ state: 'visible' });
    const [record] = (await fx.market.records()).registrations.filter((r) => r.item_id === id);
    assert.equal(record.exclusive, null);
    assert.equal(record.subscription, null);
  },
  no_review_button: async (page) => {
    const { id } = await uploaded(page);
    await registerOnly(page, id);
    await completion(page).waitFor({ state: 'visible' });
    assert.equal(await page.locator('#confirm_upload_btn').count(), 0);
    assert.equal((await fx.market.records()).registrations.at(-1).review_applied, false);
  },
  completion_never: async (page) => {
    const { id } = await uploaded(page);
    await page.locator(byItemId(id)).check();
    await registerAndReview(page);
    assert.ok(await stillAbsent(completion(page)));
    assert.equal((await fx.market.records()).registrations.at(-1).review_applied, true);
  },
  completion_delay_ms: async (page) => {
    const { id } = await uploaded(page);
    await page.locator(byItemId(id)).check();
    await registerAndReview(page);
    assert.ok(await stillAbsent(completion(page), 500));
    await completion(page).waitFor({ state: 'visible' });
  },
  newest_first: async (page) => {
    const { image } = await uploaded(page);
    assert.deepEqual(await page.locator('#item_submits_list .smt-box-8 .file-name').allTextContents(),
      [image.name, 'existing_meadow.jpg', 'existing_harbor.png', 'existing_sunrise.png']);
  },
  older_item_name: async (page) => {
    await page.goto(fx.market.uploadUrl);
    const older = page.locator('#item_submits_list .smt-box-8').filter({ hasText: 'sample.png' });
    await older.waitFor();
    assert.equal(await older.locator('input.submit_items').isChecked(), false);
    const olderId = await older.locator('input.submit_items').getAttribute('id');
    const { image, id } = await uploaded(page);
    const boxes = page.locator('#item_submits_list .smt-box-8').filter({ hasText: image.name });
    assert.deepEqual(await boxes.locator('.file-name').allTextContents(), ['下書き_sample.png', image.name]);
    assert.equal(await boxes.first().locator('input.submit_items').getAttribute('id'), olderId);
    assert.notEqual(id, olderId);
  },
  script_upload: async (page) => {
    const image = fx.images.image('scripted.png');
    await upload(page, fx.market, image);
    await page.waitForURL(fx.market.uploadUrl + '?uploaded=1');
    const { uploads } = await fx.market.records();
    assert.equal(await itemBox(page, image.name).locator('input.submit_items').getAttribute('id'),
      uploads[0].item_id);
  },
  script_upload_delay_ms: async (page) => {
    const image = fx.images.image('scripted.png');
    await upload(page, fx.market, image);
    while ((await fx.market.records()).uploads.length === 0) await new Promise((r) => setTimeout(r, 50));
    // The upload has arrived; the page is still the one it was sent from, without the item.
    assert.equal(page.url(), fx.market.uploadUrl);
    assert.equal(await page.locator('#item_submits_list .smt-box-8').filter({ hasText: image.name }).count(), 0);
  },
  list_after_load: async (page) => {
    // Loaded, and still without its list: that comes with a request of its own, late.
    await page.goto(fx.market.uploadUrl);
    const boxes = page.locator('#item_submits_list .smt-box-8');
    assert.equal(await boxes.count(), 0);
    await boxes.first().waitFor();
    assert.equal(await boxes.count(), 3);
  },
  odd_id_items: async (page) => {
    await page.goto(fx.market.uploadUrl);
    await page.locator('#item_submits_list .smt-box-8').nth(5).waitFor();
    // Code units, since a lone surrogate would come back from the page as U+FFFD.
    const ids = await page.locator('#item_submits_list input.submit_items').evaluateAll(
      (boxes) => boxes.map((box) => Array.from({ length: box.id.length }, (_, i) => box.id.charCodeAt(i))));
    const units = (text) => Array.from(text, (c) => c.charCodeAt(0));
    assert.deepEqual(ids.slice(3), [[...units('90004'), 0, ...units('z')], [...units('90005'), 0xd800],
      [...units('90005'), 0xfffd]]);
    assert.deepEqual(await page.locator('#item_submits_list .file-name').allTextContents(),
      ['existing_sunrise.png', 'existing_harbor.png', 'existing_meadow.jpg', 'odd.png', 'odd.png', 'odd.png']);
    // Listed after what is uploaded later, and registered under the server's spelling.
    const { image } = await uploaded(page);
    assert.equal(await page.locator('#item_submits_list .smt-box-8 .file-name').nth(3).textContent(), image.name);
    await page.locator('#item_submits_list input.submit_items').nth(5).check();
    await page.locator('#item_submits_list input.submit_items').nth(6).check();
    await page.getByRole('button', { name: '選択した作品を登録' }).click();
    await page.locator('#confirm_upload_btn').waitFor({ state: 'visible' });
    const registered = (await fx.market.records()).registrations.map((r) => r.item_id);
    assert.deepEqual(registered.slice(-2), ['90005\\ud800', '90005\ufffd']);
  },
  nul_in_id: async (page) => {
    const { image, id } = await uploaded(page);
    assert.equal(id, '90004\u0000n');
    assert.equal(await itemBox(page, image.name).locator('input.submit_items').evaluate((box) => box.id), id);
  },
  surrogate_in_id: async (page) => {
    const { image, id } = await uploaded(page);
    assert.equal(id, '90004\\ud800');
    assert.deepEqual(await itemBox(page, image.name).locator('input.submit_items').evaluate(
      (box) => [box.id.length, box.id.charCodeAt(5)]), [6, 0xd800]);
  },
  older_item_count: async (page) => {
    await page.goto(fx.market.uploadUrl);
    await page.locator('#item_submits_list .smt-box-8').nth(5).waitFor();
    assert.deepEqual((await page.locator('#item_submits_list .file-name').allTextContents()).slice(3),
      ['older_0001.png', 'older_0002.png', 'older_0003.png']);
  },
  confirm_page: async (page) => {
    const { id } = await uploaded(page);
    await page.locator(byItemId(id)).check();
    // The click leads to the confirm page; its button comes late, after the page's beginning.
    await page.getByRole('button', { name: '選択した作品を登録' }).click();
    assert.equal(page.url(), fx.market.base + '/mypage/upload/confirm');
    assert.equal(await page.locator('#confirm_upload_btn').count(), 0);
    await page.waitForLoadState('load');
    await page.locator('#confirm_upload_btn').click();
    await completion(page).waitFor({ state: 'visible' });
    assert.equal((await fx.market.records()).registrations.at(-1).review_applied, true);
  },
};

const switches = {
  preview_delay_ms: 2000,
  completion_delay_ms: 2500,
  older_item_name: '下書き_sample.png',
  odd_id_items: 'odd.png',
  older_item_count: 3,
};
// Switches that need another one on to show.
const patches = {
  script_upload_delay_ms: { script_upload: true, script_upload_delay_ms: 600000 },
  list_after_load: { list_after_load: true, list_delay_ms: 4000 },
  confirm_page: { confirm_page: true, confirm_page_delay_ms: 4000 },
};

for (const [name, check] of Object.entries(cases)) {
  test(name, async () => {
    await fx.market.reset();
    await fx.market.configure(patches[name] ?? { [name]: switches[name] ?? true });
    const page = await loggedInPage(fx.browser, fx.market);
    try {
      await check(page);
    } finally {
      await page.context().close();
    }
  });
}

test('start flags set the switches, and a reset returns to them', async () => {
  const flagged = await startMarket(['--no-review-button', '--completion-delay-ms=700',
    '--preview-delay-ms', '50', '--session-expired=false', '--older-item-name=下書き.png']);
  try {
    const started = await flagged.call('GET', '/__test/config');
    assert.equal(started.body.no_review_button, true);
    assert.equal(started.body.completion_delay_ms, 700);
    assert.equal(started.body.preview_delay_ms, 50);
    assert.equal(started.body.older_item_name, '下書き.png');
    assert.equal((await flagged.call('POST', '/__test/config', { older_item_name: 1 })).status, 400);
    await flagged.configure({ no_review_button: false, quote_in_id: true });
    const refused = await flagged.call('POST', '/__test/config', { quote_in_id: 1, no_such: true });
    assert.equal(refused.status, 400);
    assert.equal((await flagged.call('GET', '/__test/config')).body.quote_in_id, true);
    await flagged.reset();
    assert.deepEqual((await flagged.call('GET', '/__test/config')).body, started.body);

    // A port in use is refused rather than shared with the running server.
    const taken = spawnSync(process.env.FAKE_MARKETPLACE_BIN,
      ['--port', new URL(flagged.base).port], { encoding: 'utf8', timeout: 5000 });
    assert.equal(taken.status, 1);
  } finally {
    await flagged.stop();
  }
  for (const bad of [['--no-such-thing'], ['--completion-delay-ms', 'soon'], ['--port', '70000']]) {
    const run = spawnSync(process.env.FAKE_MARKETPLACE_BIN, bad, { encoding: 'utf8' });
    assert.equal(run.status, 2, bad.join(' '));
    assert.match(run.stderr, /^fake_marketplace: /);
  }
});
