import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot } from './browser';
import { CLOSED_ENDPOINTS, unrunnableReason, useServedBackend } from './realBackend';

const unrunnable = unrunnableReason();
if (unrunnable) console.warn(`Skipping the analytics walk against the real back end: ${unrunnable}`);

// The AI services at a closed loopback port: no request leaves the machine.
const CLOSED_AI_SERVICES = {
  OPENAI_API_URL: 'http://127.0.0.1:1',
  ANTHROPIC_API_URL: 'http://127.0.0.1:1',
  GEMINI_API_URL: 'http://127.0.0.1:1',
};

async function statistics(page: Page): Promise<string[]> {
  return page.locator('.portfolio-stat-value').allTextContents();
}

describe.skipIf(unrunnable !== null)('Analytics and AI Advisor against the real back end', () => {
  // A machine set up before, in simulation, with no trade yet.
  const backend = useServedBackend((dir) => ({
    ...CLOSED_ENDPOINTS,
    ...CLOSED_AI_SERVICES,
    DATABASE_URL: `sqlite:${path.join(dir, 'quorvel.db')}`,
  }));

  it('shows the balance and a flat line, refreshes, and names the missing AI key', { timeout: 90_000 }, async () => {
    const { browser, served } = backend();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('console', (m) => errors.push(m.text()));
    await page.goto(served.url);
    await page.locator('.sidebar').waitFor({ timeout: 30_000 });

    await page.getByRole('button', { name: 'Trading performance analysis and insights' }).click();
    await page.getByText('Balance & Trading Analytics').waitFor({ timeout: 20_000 });
    expect(await page.locator('.mode-badge').textContent()).toBe('Simulation Mode');
    const available = page.locator('.analytics-metric-card', { hasText: 'Available Balance' }).locator('.analytics-metric-value');
    expect(await available.textContent()).toMatch(/^\d+\.\d{9} SOL$/);
    expect(await available.textContent()).not.toBe('0.000000000 SOL');

    await page.locator('.portfolio-stats').waitFor({ timeout: 20_000 });
    const [start, now, totalReturn, peak] = await statistics(page);
    expect([now, peak]).toEqual([start, start]);
    expect(totalReturn).toBe('+0.00%');
    await screenshot(page, 'real-backend-analytics');

    await page.getByRole('button', { name: 'Refresh' }).click();
    await page.getByRole('button', { name: 'Refresh' }).waitFor();
    expect(await page.getByRole('button', { name: 'Refresh' }).isEnabled()).toBe(true);
    expect(await page.getByText('Failed to load data').count()).toBe(0);
    expect(errors.filter((text) => text.includes('Manual balance refresh failed'))).toEqual([]);

    await page.getByRole('button', { name: 'AI-powered trading analysis and recommendations' }).click();
    await page.getByRole('button', { name: 'Get AI Analysis' }).click();
    await page.getByRole('heading', { name: 'AI Service Error' }).waitFor({ timeout: 20_000 });
    await page.getByText('No API key found for service: gemini').waitFor();
    await screenshot(page, 'real-backend-ai-advisor');
    await context.close();
  });
});
