import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { CLOSED_ENDPOINTS, stop, unrunnableReason, useServedBackend } from './realBackend';

const unrunnable = unrunnableReason();
if (unrunnable) console.warn(`Skipping the stream status walk against the real back end: ${unrunnable}`);

describe.skipIf(unrunnable !== null)('first run without a token stream, against the real back end', () => {
  // Set up, but settings.conf names no stream.
  const backend = useServedBackend((dir) => ({
    ...CLOSED_ENDPOINTS,
    WEBSOCKET_URL: '',
    DATABASE_URL: `sqlite:${path.join(dir, 'quorvel.db')}`,
  }));

  it('names the empty setting and its file, then says when the back end is gone', { timeout: 90_000 }, async () => {
    const { browser, served, dataDir } = backend();
    const page = await browser.newPage();
    await page.goto(served.url);
    await page.locator('.sidebar').waitFor({ timeout: 30_000 });

    const empty = page.locator('.radar-empty');
    await empty.getByRole('heading', { name: 'No token stream configured' }).waitFor({ timeout: 20_000 });
    expect(await empty.locator('p').textContent()).toBe(
      `WEBSOCKET_URL is empty. Set the token stream's WebSocket address in ${path.join(dataDir, 'settings.conf')} and restart Quorvel.`,
    );
    const pill = page.locator('.sidebar-data-pill');
    expect(await pill.textContent()).toBe('No Token Stream');
    expect(await page.getByText('Live Data').count()).toBe(0);

    expect(await stop(served.process)).toBe(0);
    await expect.poll(() => pill.textContent(), { timeout: 20_000 }).toBe('Back End Unreachable');
    await empty.getByRole('heading', { name: 'Back end unreachable' }).waitFor();
    await page.close();
  });
});
