import { describe, expect, it } from 'vitest';
import { answerStartup, deferred, screenshot, usePageSessions } from './browser';

const TRADING_DATA = '{"overview":{"total_trades":3},"trades":[]}';

const REPORT = {
  performance_summary: {
    overall_rating: 'Good',
    confidence_level: 80,
    key_strengths: ['Cuts losses early'],
    main_weaknesses: ['Sells winners too soon'],
    immediate_actions: ['Widen the trailing stop'],
  },
  strategy_analysis: {
    global_parameters: [
      { parameter: 'trailing_stop_percent', category: 'profit_protection', current_value: 5, recommended_value: 8, reason: 'Winners are cut short', expected_improvement: '+12% average win' },
    ],
  },
};

const current = usePageSessions(async ({ bridge }) => {
  answerStartup(bridge, false);
  bridge.answer('get_ai_analysis_data', () => TRADING_DATA);
});

async function openAdvisor(): Promise<void> {
  const { bridge, page } = current();
  await page.goto(bridge.url);
  await page.getByRole('button', { name: 'AI-powered trading analysis and recommendations' }).click();
  await page.getByRole('heading', { name: 'Welcome to AI Trading Advisor' }).waitFor();
}

describe('AI Advisor view', () => {
  it('sends 30 days of data on to the chosen service and draws a fenced report', async () => {
    const { bridge, page } = current();
    const answer = deferred();
    bridge.answer('get_ai_trading_advice', () => answer.promise);
    await openAdvisor();
    const select = page.getByRole('combobox', { name: 'Select timeframe' });
    await select.click();
    await select.press('ArrowDown');
    await select.press('Enter');
    expect(await select.textContent()).toBe('💎 OpenAI GPT-4 (Paid)');

    await page.getByRole('button', { name: 'Get AI Analysis' }).click();
    await page.getByText('Analyzing your trading data...').waitFor();
    expect(await page.getByRole('button', { name: /Analyzing/ }).isDisabled()).toBe(true);
    await bridge.waitForCalls('get_ai_trading_advice');
    expect(bridge.callsOf('get_ai_analysis_data').map((c) => c.args)).toEqual([{ daysBack: 30 }]);
    expect(bridge.callsOf('get_ai_trading_advice').map((c) => c.args)).toEqual([
      { aiService: 'openai', tradingData: TRADING_DATA },
    ]);

    answer.resolve(`\`\`\`json\n${JSON.stringify(REPORT, null, 2)}\n\`\`\``);
    await page.getByText('Global Parameter Recommendations').waitFor();
    await page.getByText('Widen the trailing stop').waitFor();
    expect(await page.getByRole('button', { name: 'Refresh' }).isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: 'Export HTML/PDF' }).count()).toBe(0);
    await screenshot(page, 'ai-advisor-report');
  });

  it.each([
    ['an unbalanced answer', '{"performance_summary": {"overall_rating": "Good {"}}', 'Openai Analysis (Incomplete Response)', 'Response Truncated'],
    ['an object without the sections', '{"advice": "<b>hold</b>"}', 'Openai Analysis (Text Format)', 'AI Analysis Complete'],
    ['prose', 'Hold <b>more</b> SOL.', 'Openai Analysis (Parse Error)', null],
  ])('shows %s whole as text', async (_, text, heading, box) => {
    const { bridge, page } = current();
    bridge.answer('get_ai_trading_advice', () => text);
    await openAdvisor();
    await page.getByRole('button', { name: 'Get AI Analysis' }).click();
    // The service chosen after the answer names the header.
    const select = page.getByRole('combobox', { name: 'Select timeframe' });
    await page.locator('.ai-fallback').waitFor();
    await select.click();
    await select.press('ArrowDown');
    await select.press('Enter');
    await page.getByRole('heading', { name: heading }).waitFor();
    if (box) await page.getByRole('heading', { name: box }).waitFor();
    expect(await page.locator('.ai-fallback-text').textContent()).toBe(text);
    expect(await page.locator('.ai-fallback-text b').count()).toBe(0);
  });

  it('shows a failure, the truncation suggestions, and a retry that succeeds', async () => {
    const { bridge, page } = current();
    let attempt = 0;
    bridge.answer('get_ai_trading_advice', () => {
      attempt += 1;
      if (attempt === 1) throw 'No API key found for service: gemini';
      if (attempt === 2) throw 'Response Truncated\n\nThe AI response exceeded token limits.';
      return JSON.stringify(REPORT);
    });
    await openAdvisor();
    await page.getByRole('button', { name: 'Get AI Analysis' }).click();
    await page.getByRole('heading', { name: 'AI Service Error' }).waitFor();
    await page.getByText('No API key found for service: gemini').waitFor();
    await page.getByRole('button', { name: 'Try Again' }).click();
    await page.getByRole('heading', { name: 'Response Truncated' }).waitFor();
    await page.getByText('Try a different AI service (Gemini often works better)').waitFor();
    expect(await page.getByText('The AI response exceeded token limits.').count()).toBe(0);
    await page.getByRole('button', { name: 'Try Again' }).click();
    await page.getByText('Performance Summary').waitFor();
  });

  it('keeps the answer of the request that ends last', async () => {
    const { bridge, page } = current();
    const answers = [deferred(), deferred(), deferred()];
    let call = 0;
    bridge.answer('get_ai_trading_advice', () => answers[call++].promise);
    await openAdvisor();
    // A first answer, so that Refresh is offered.
    await page.getByRole('button', { name: 'Get AI Analysis' }).click();
    answers[0].resolve('plain first answer');
    await page.locator('.ai-fallback-text', { hasText: 'plain first answer' }).waitFor();

    await page.getByRole('button', { name: 'Refresh' }).click();
    await page.getByRole('button', { name: 'Refresh' }).click();
    await bridge.waitForCalls('get_ai_trading_advice', 3);
    answers[2].resolve('the later request, ending first');
    await page.locator('.ai-fallback-text', { hasText: 'ending first' }).waitFor();
    answers[1].resolve('the earlier request, ending last');
    await page.locator('.ai-fallback-text', { hasText: 'ending last' }).waitFor();
  });
});
