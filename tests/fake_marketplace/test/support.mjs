// Shared pieces of the fake marketplace's tests: the server process, a headless browser
// (Debian's Chromium through the pinned driver's own Node client), sample images and the
// page steps the upload flow takes.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { pathToFileURL } from 'node:url';

const { chromium } = await import(
  pathToFileURL(join(process.env.PLAYWRIGHT_CORE_DIR, 'index.mjs')).href);

export const UPLOAD_PATH = '/mypage/upload/illustration';
export const LOGIN_PATH = '/user_login/login';
export const EXCLUSIVE_LABEL = '独占提供規約に同意して独占設定を行う';
export const SUBSCRIPTION_LABEL = '定額制販売をする';
export const COMPLETION_SELECTOR = 'div.main-3.mt-main section.component-6 h3';
export const COMPLETION_TEXT = '作品登録が完了しました';

// Starts the server and resolves once it has printed its base URL. It also stops by itself
// when this process goes away (its stdin closes).
export async function startMarket(flags = []) {
  const child = spawn(process.env.FAKE_MARKETPLACE_BIN,
    ['--port', '0', '--stop-on-stdin-eof', ...flags], { stdio: ['pipe', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  const base = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => { lines.close(); resolve(line); });
    exited.then((code) => reject(new Error(`fake_marketplace exited with ${code}: ${log}`)));
  });

  const call = async (method, path, body) => {
    const response = await fetch(base + path, {
      method, body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, body: await response.json() };
  };
  return {
    base,
    uploadUrl: base + UPLOAD_PATH,
    records: async () => (await call('GET', '/__test/records')).body,
    reset: () => call('POST', '/__test/reset'),
    configure: async (patch) => {
      const answer = await call('POST', '/__test/config', patch);
      if (answer.status !== 200) throw new Error(JSON.stringify(answer.body));
      return answer.body;
    },
    call,
    storageState: async () => (await call('GET', '/__test/storage_state')).body,
    async stop() {
      child.kill('SIGTERM');
      return exited;
    },
  };
}

// One server, one browser and an image folder for the tests of a file, released at its end.
export function useFixture() {
  const fx = {};
  before(async () => {
    [fx.market, fx.browser] = await Promise.all([startMarket(), launchBrowser()]);
    fx.images = imageFolder();
  });
  after(async () => {
    await fx.browser?.close();
    await fx.market?.stop();
    fx.images?.remove();
  });
  return fx;
}

export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/lib/chromium/chromium', headless: true });
}

export async function loggedInPage(browser, market) {
  const context = await browser.newContext({ storageState: await market.storageState() });
  context.setDefaultTimeout(10000);
  return context.newPage();
}

// A folder of sample images removed at the end of the test file.
export function imageFolder() {
  const dir = mkdtempSync(join(tmpdir(), 'fake-marketplace-'));
  return {
    dir,
    // A real 1x1 PNG followed by random bytes (NUL, CR LF, dashes among them), so a
    // byte count and checksum show that the multipart body arrived unchanged.
    image(name, extraBytes = 4096) {
      const bytes = Buffer.concat([ONE_PIXEL_PNG, randomBytes(extraBytes)]);
      const path = join(dir, name);
      writeFileSync(path, bytes);
      return { path, name, bytes: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') };
    },
    remove() { rmSync(dir, { recursive: true, force: true }); },
  };
}

const ONE_PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64');

// The value of a CSS attribute selector's double-quoted string.
export const cssString = (text) => text.replace(/["\\]/g, (c) => '\\' + c);
export const byItemId = (id, suffix = '') => `[id="${cssString(id + suffix)}"]`;

// Picks the file through the page's file chooser, waits for the preview and uploads.
export async function chooseFile(page, market, image) {
  await page.goto(market.uploadUrl);
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser', { timeout: 10000 }),
    page.getByRole('link', { name: '作品を選択' }).click(),
  ]);
  await chooser.setFiles(image.path);
}

export async function upload(page, market, image) {
  await chooseFile(page, market, image);
  await page.locator('#file_preview p.dd-up-txt').waitFor({ state: 'hidden' });
  await page.locator('#file_preview img, #file_preview li').first().waitFor({ state: 'visible' });
  await page.getByRole('button', { name: 'アップロード' }).click();
  await page.waitForLoadState();
}

// The last box of the item list that shows the file name, as the flow picks it.
export function itemBox(page, fileName) {
  return page.locator('#item_submits_list .smt-box-8').filter({ hasText: fileName }).last();
}

export async function registerAndReview(page) {
  await page.getByRole('button', { name: '選択した作品を登録' }).click();
  const review = page.locator('#confirm_upload_btn');
  await review.waitFor({ state: 'visible' });
  await review.click();
}

export const completion = (page) => page.locator(COMPLETION_SELECTOR).filter({ hasText: COMPLETION_TEXT });
