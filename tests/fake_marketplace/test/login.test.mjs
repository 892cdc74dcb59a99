// The login page and the saved login state.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { LOGIN_PATH, loggedInPage, startMarket, useFixture } from './support.mjs';

const fx = useFixture();

async function freshPage() {
  const context = await fx.browser.newContext();
  context.setDefaultTimeout(10000);
  return context.newPage();
}

test('without a session the upload page leads to the login page', async () => {
  const page = await freshPage();
  await page.goto(fx.market.uploadUrl);
  assert.equal(page.url(), fx.market.base + LOGIN_PATH);
  await page.locator('#user_email').waitFor({ state: 'visible' });
  await page.context().close();
});

test('logging in sets the session cookie and local storage and shows the account menu', async () => {
  const page = await freshPage();
  await page.goto(fx.market.base + LOGIN_PATH);

  // An empty password keeps the visitor on the login page.
  await page.locator('#user_email').fill('someone@example.test');
  await page.getByRole('button', { name: 'ログイン' }).click();
  await page.locator('#login_error').waitFor({ state: 'visible' });
  assert.ok(page.url().startsWith(fx.market.base + LOGIN_PATH));

  await page.locator('#user_email').fill('someone@example.test');
  await page.locator('#user_password').fill('secret');
  await page.getByRole('button', { name: 'ログイン' }).click();
  await page.locator('#dropDown-account', { hasText: 'マイページトップ' }).waitFor();

  // Taken the moment the menu shows, as the login-state creation does.
  const exported = await page.context().storageState();
  const fromEndpoint = await fx.market.storageState();
  const shape = ({ name, domain, path, httpOnly, secure, sameSite }) =>
    ({ name, domain, path, httpOnly, secure, sameSite });
  assert.deepEqual(exported.cookies.map(shape), fromEndpoint.cookies.map(shape));
  assert.deepEqual(exported.origins, [{
    origin: fx.market.base,
    localStorage: [{ name: 'morvu.session.user', value: 'someone@example.test' }],
  }]);

  await page.goto(fx.market.uploadUrl);
  assert.equal(page.url(), fx.market.uploadUrl);
  await page.context().close();
});

test('a saved login state from the endpoint opens the upload page', async () => {
  const page = await loggedInPage(fx.browser, fx.market);
  await page.goto(fx.market.uploadUrl);
  assert.equal(page.url(), fx.market.uploadUrl);
  await page.locator('#dropDown-account', { hasText: 'マイページトップ' }).waitFor();
  await page.context().close();
});

test('the auto-login start option logs the login page in by itself, where it stands', async () => {
  const auto = await startMarket(['--auto-login-ms', '300']);
  try {
    const context = await fx.browser.newContext();
    // Bounds far from the 300 ms the login takes; nothing here races it.
    context.setDefaultTimeout(120000);
    const page = await context.newPage();
    await page.goto(auto.base + LOGIN_PATH);
    await page.locator('#dropDown-account', { hasText: 'マイページトップ' }).waitFor();
    // The form is still there after the login, so a client that looks for it late finds it.
    assert.equal(page.url(), auto.base + LOGIN_PATH);
    assert.ok(await page.locator('#user_email').isVisible());
    const { cookies, origins } = await context.storageState();
    assert.deepEqual(cookies.map((c) => c.name), ['morvu_session']);
    assert.deepEqual(origins, [{
      origin: auto.base,
      localStorage: [{ name: 'morvu.session.user', value: 'auto-login@example.test' }],
    }]);
    await context.close();
  } finally {
    await auto.stop();
  }
});
