// The one-row upload flow of upload_bench, step for step in the same order, with the official
// Node client of the same playwright-core package: the same calls, selectors and time-outs,
// the assertions through the same driver call (Frame.expect) that the client's own expect uses.
// Prints one JSON line: row_ms (each row) and cpu_ms_per_row (this process).
// Usage: node peer.js <playwright-core folder> <base url> <rows> <images dir> <state.json>
const [, , corePath, base, rowsText, imagesDir, stateFile] = process.argv;
const path = require('path');
const { chromium } = require(corePath);

const UPLOAD_URL = base + '/mypage/upload/illustration';
const byId = (id) => `[id="${id.replace(/["\\]/g, (c) => '\\' + c)}"]`;

async function expectState(locator, expression, timeout) {
  const result = await locator._expect(expression, { isNot: false, timeout });
  if (!result.matches) throw new Error(`${locator} expected ${expression}`);
}

async function setCheckbox(candidates, enabled) {
  if ((await candidates.count()) === 0) return;
  const target = candidates.first();
  if (enabled && !(await target.isChecked())) await target.check();
  else if (!enabled && (await target.isChecked())) await target.uncheck();
}

async function uploadOne(page, row) {
  const imagePath = path.resolve(imagesDir, row.filename);
  await page.goto(UPLOAD_URL);
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser', { timeout: 30000 }),
    page.getByRole('link', { name: '作品を選択' }).click(),
  ]);
  await chooser.setFiles(imagePath);
  await expectState(page.locator('#file_preview p.dd-up-txt'), 'to.be.hidden', 60000);
  await expectState(page.locator('#file_preview img, #file_preview li, #file_preview .item, #file_preview .work, #file_preview .thumb').first(), 'to.be.visible', 60000);
  await page.getByRole('button', { name: 'アップロード' }).click();
  if (!page.url().startsWith(UPLOAD_URL)) throw new Error('left the upload page: ' + page.url());

  const itemRow = page.locator('#item_submits_list .smt-box-8', { hasText: row.filename }).last();
  await expectState(itemRow, 'to.be.visible', 60000);
  const rowCheckbox = itemRow.locator('input.submit_items').first();
  if ((await rowCheckbox.count()) === 0) throw new Error('no checkbox');
  const itemId = await rowCheckbox.getAttribute('id');
  if (!itemId) throw new Error('no id');
  const all = page.locator('input.submit_items');
  const count = await all.count();
  for (let i = 0; i < count; ++i) {
    const box = all.nth(i);
    try {
      if ((await box.getAttribute('id')) !== itemId && (await box.isChecked())) await box.uncheck();
    } catch (e) {}
  }
  await page.locator(byId(itemId)).check();

  const title = page.locator(byId(itemId + '-title'));
  await expectState(title, 'to.be.visible', 30000);
  await title.fill(row.title);
  const tags = page.locator(byId(itemId + '-input-tags'));
  await expectState(tags, 'to.be.visible', 30000);
  for (const tag of row.tags) {
    await tags.fill(tag);
    await page.keyboard.press('Enter');
  }
  if (row.comment) {
    const comment = page.locator(byId(itemId + '-comment')).first();
    if (!(await comment.isVisible())) {
      const toggle = page.locator(byId(itemId + '-input-field') + ' a.supplement').first();
      if ((await toggle.count()) === 0) throw new Error('no comment toggle');
      await toggle.click();
    }
    await expectState(comment, 'to.be.visible', 30000);
    await comment.fill(row.comment);
  }
  const minSize = page.locator(byId(itemId + '-min_size')).first();
  await expectState(minSize, 'to.be.visible', 30000);
  await minSize.selectOption({ value: row.min_size });
  await setCheckbox(page.getByRole('checkbox', { name: '独占提供規約に同意して独占設定を行う' }), row.exclusive);
  await setCheckbox(page.getByRole('checkbox', { name: '定額制販売をする' }), row.subscription);
  await setCheckbox(page.locator(byId(itemId + '-is_ai_generated')), row.ai_generated);
  await page.getByRole('button', { name: '選択した作品を登録' }).click();

  const submit = page.locator('#confirm_upload_btn');
  if ((await submit.count()) > 0) {
    await expectState(submit, 'to.be.visible', 60000);
    await submit.click();
  }
  await expectState(page.locator('div.main-3.mt-main section.component-6 h3', { hasText: '作品登録が完了しました' }), 'to.be.visible', 60000);
}

(async () => {
  const rows = Number(rowsText);
  const browser = await chromium.launch({ headless: true });
  const context = await browser.newContext({ storageState: stateFile });
  const page = await context.newPage();
  const rowMs = [];
  const cpuStart = process.cpuUsage();
  for (let k = 1; k <= rows; ++k) {
    const row = {
      filename: `row_${String(k).padStart(4, '0')}.png`, title: `ベンチマーク ${k}`, tags: ['bench', 'タグ'],
      comment: `コメント ${k}`, min_size: '1', exclusive: true, subscription: false, ai_generated: true,
    };
    const started = performance.now();
    await uploadOne(page, row);
    rowMs.push(performance.now() - started);
  }
  const cpu = process.cpuUsage(cpuStart);
  await context.close();
  await browser.close();
  console.log(JSON.stringify({ row_ms: rowMs, cpu_ms_per_row: (cpu.user + cpu.system) / 1000 / rows }));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
