// The same three workloads as playwright_bench, with the official Node client of the same
// playwright-core package. Startup counts from this process's own start (performance.now()
// is relative to it), as the C++ side counts from before it starts the driver's Node.
// Usage: node peer.js <playwright-core folder> <page url>
const [, , corePath, url] = process.argv;
const { chromium } = require(corePath);

(async () => {
  const browser = await chromium.launch({ headless: true });
  const context = await browser.newContext();
  const page = await context.newPage();
  const startup = performance.now();

  await page.goto(url);
  const input = page.locator('#title');
  const box = page.locator('#pick');
  const items = page.locator('li.item');
  let phase = performance.now();
  let checksum = 0;
  for (let round = 0; round < 200; ++round) {
    await input.fill(`タイトル ${round}`);
    checksum += (await box.isChecked()) ? 1 : 0;
    checksum += await items.count();
    checksum += ((await box.getAttribute('id')) || '').length;
  }
  const rounds = performance.now() - phase;

  phase = performance.now();
  for (let i = 0; i < 20; ++i) await page.goto(url);
  const navigations = performance.now() - phase;

  await context.close();
  await browser.close();
  console.log(JSON.stringify({ startup_ms: startup, rounds_ms: rounds, navigations_ms: navigations, checksum }));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
