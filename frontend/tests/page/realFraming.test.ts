import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CLOSED_ENDPOINTS, unrunnableReason, useServedBackend } from './realBackend';

const unrunnable = unrunnableReason();

describe.skipIf(unrunnable !== null)('the served app among other sites', () => {
  const backend = useServedBackend(() => CLOSED_ENDPOINTS);
  let foreign: Server;
  let foreignOrigin = '';
  beforeAll(async () => {
    // A site of its own that knows the app's whole address, token and all.
    foreign = createServer((request, response) => {
      const target = decodeURIComponent(new URL(request.url ?? '/', 'http://x').searchParams.get('frame') ?? '');
      response.setHeader('content-type', 'text/html');
      response.end(`<!doctype html><iframe id="app" src="${target}" width="800" height="600"></iframe>`);
    });
    await new Promise<void>((resolve) => foreign.listen(0, '127.0.0.2', resolve));
    foreignOrigin = `http://127.0.0.2:${(foreign.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>((resolve) => foreign.close(() => resolve())));

  it('cannot be framed by a foreign page', { timeout: 30_000 }, async () => {
    const { browser, served } = backend();
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${foreignOrigin}/?frame=${encodeURIComponent(served.url)}`);
    await page.locator('#app').waitFor({ state: 'attached' });
    const frame = page.frames().find((f) => f !== page.mainFrame());
    expect(frame).toBeDefined();
    // Chromium shows its own error page in place of the refused one.
    await expect.poll(() => frame!.url(), { timeout: 10_000 }).not.toBe('about:blank');
    expect(frame!.url()).not.toContain(new URL(served.url).host);
    expect(await frame!.locator('#root').count()).toBe(0);
    await context.close();
  });

  it('keeps its token out of the address and still works after a reload', { timeout: 30_000 }, async () => {
    const { browser, served } = backend();
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(served.url);
    const wizard = page.getByRole('heading', { name: 'Welcome to Quorvel V2' });
    await wizard.waitFor();
    const token = new URL(served.url).searchParams.get('token')!;
    expect(page.url()).not.toContain(token);
    await page.reload();
    await wizard.waitFor();
    expect(page.url()).not.toContain(token);
    await context.close();
  });
});
