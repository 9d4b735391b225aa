import { describe, expect, it } from 'vitest';
import { answerStartup, expectValue, fillWizard as walkWizard, pauseSoon, screenshot, usePageSessions } from './browser';

const current = usePageSessions();

const RPC = 'https://mainnet.helius-rpc.com/?api-key=test-key';

const DB_PATH = '/var/lib/quorvel/quorvel.db';
const fillWizard = () => walkWizard(current().page, { dbPath: DB_PATH, rpc: RPC });

describe('first run', () => {
  it('takes only an https RPC URL, as the RPC settings do', async () => {
    const { bridge, page } = current();
    answerStartup(bridge, true);
    bridge.answer('get_default_database_path_for_setup', () => DB_PATH);
    await page.goto(bridge.url);
    await page.getByRole('heading', { name: 'Welcome to Quorvel V2' }).waitFor();
    await expectValue(page, 'Enter database path (e.g., ./data/quorvel.db)', DB_PATH);
    await page.getByRole('button', { name: 'Next' }).click();
    const field = page.getByPlaceholder('https://mainnet.helius-rpc.com/?api-key=your-api-key');
    const next = page.getByRole('button', { name: 'Next' });
    for (const text of ['not a url', 'http://rpc.example/?api-key=k']) {
      await field.fill(text);
      await page.getByText('Helius RPC URL must start with https://').waitFor();
      expect(await next.isDisabled()).toBe(true);
    }
    await field.fill(RPC);
    await page.getByText('RPC URL configured successfully').waitFor();
    await next.click();
    await page.getByText('Review Configuration').waitFor();
  });

  it('goes from the configuration check through the wizard and the initialization screen to the frame', async () => {
    const { bridge, page } = current();
    answerStartup(bridge, true);
    const check = bridge.hold('check_setup_needed');
    const radarStart = bridge.hold('start_radar_live_updates');
    bridge.answer('get_default_database_path_for_setup', () => '/var/lib/quorvel/quorvel.db');
    bridge.answer('setup_application', () => null);
    await page.clock.install();

    await page.goto(bridge.url);
    await page.getByRole('heading', { name: 'Checking Configuration' }).waitFor();
    await page.getByText('Verifying Quorvel setup...').waitFor();
    check.resolve(true);

    await page.getByRole('heading', { name: 'Welcome to Quorvel V2' }).waitFor();
    await page.getByText("Let's get you set up in just a few steps").waitFor();
    await expectValue(page, 'Enter database path (e.g., ./data/quorvel.db)', '/var/lib/quorvel/quorvel.db');
    await screenshot(page, 'setup-wizard');
    await fillWizard();
    await page.getByRole('button', { name: 'Complete Setup' }).click();

    await page.getByRole('heading', { name: 'Loading Database' }).waitFor();
    // The ready panel shows for half a second of page time: hold that time while reading it.
    await pauseSoon(page);
    bridge.emit('cache-init-complete', {
      action: 'cache_initialization_complete',
      total_processed: 130,
      successfully_loaded: 120,
      top_score: 87.45,
      timestamp: 1_700_000_000_000,
    });
    await page.getByRole('heading', { name: 'System Ready!' }).waitFor();
    await page.getByText('Successfully loaded 120 tokens').waitFor();
    await page.getByText('Top score: 87.5').waitFor();
    expect(await page.locator('.sidebar').count()).toBe(0);
    await page.clock.resume();

    radarStart.resolve(null);
    await page.locator('.sidebar').waitFor();
    await page.getByRole('heading', { name: 'Tokens Radar' }).waitFor();
    await screenshot(page, 'frame');

    expect(bridge.callsOf('setup_application').map((c) => JSON.stringify(c.args))).toEqual([
      JSON.stringify({
        config: { db_path: '/var/lib/quorvel/quorvel.db', private_key: null, helius_rpc_url: RPC },
      }),
    ]);
  });

  it('keeps the entries after a refused setup and succeeds on the next attempt', async () => {
    const { bridge, page } = current();
    answerStartup(bridge, true);
    bridge.answer('get_default_database_path_for_setup', () => '/var/lib/quorvel/quorvel.db');
    let attempts = 0;
    bridge.answer('setup_application', () => {
      attempts += 1;
      if (attempts === 1) throw 'Failed to create database directory: Permission denied (os error 13)';
      return null;
    });

    await page.goto(bridge.url);
    await fillWizard();
    await page.getByRole('button', { name: 'Complete Setup' }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: 'Setup failed: Failed to create database directory: Permission denied (os error 13)' })
      .waitFor();
    await page.getByText('Configured ✓').waitFor();
    await page.getByRole('button', { name: 'Complete Setup' }).click();
    await page.locator('.sidebar').waitFor();
    expect(bridge.callsOf('setup_application')).toHaveLength(2);
  });

  it('shows the wizard when the configuration check fails', async () => {
    const { bridge, page } = current();
    answerStartup(bridge, true);
    bridge.answer('check_setup_needed', () => {
      throw 'Failed to read config file: Permission denied';
    });
    bridge.answer('get_default_database_path_for_setup', () => '/var/lib/quorvel/quorvel.db');
    await page.goto(bridge.url);
    await page.getByRole('heading', { name: 'Welcome to Quorvel V2' }).waitFor();
    expect(current().console.map((m) => [m.type(), m.text()])).toContainEqual([
      'error',
      'Failed to check setup status: Failed to read config file: Permission denied',
    ]);
  });
});

describe('configured machine', () => {
  it('shows the initialization screen, then the frame at the store time limit when the radar start never answers', async () => {
    const { bridge, page } = current();
    answerStartup(bridge, false);
    bridge.hold('start_radar_live_updates');
    // Page time stands still except when the test moves it.
    const start = new Date('2026-01-02T12:00:00Z');
    await page.clock.install({ time: start });
    // Later than the installed time however long installing took.
    await page.clock.pauseAt(start.getTime() + 60_000);
    await page.goto(bridge.url);
    await page.getByRole('heading', { name: 'Loading Database' }).waitFor();
    expect(bridge.callsOf('setup_application')).toHaveLength(0);
    await page.clock.runFor(9_999);
    expect(await page.locator('.sidebar').count()).toBe(0);
    await page.clock.runFor(1);
    await page.locator('.sidebar').waitFor();
  });

  it('shows the frame as soon as the store has its first answers', async () => {
    const { bridge, page } = current();
    answerStartup(bridge, false);
    await page.goto(bridge.url);
    await page.locator('.sidebar').waitFor();
    for (const cmd of ['initialize_anti_spam_cache', 'start_radar_live_updates', 'get_cache_stats', 'start_automatic_cleanup']) {
      expect(bridge.callsOf(cmd).length, cmd).toBeGreaterThan(0);
    }
  });
});
