import { describe, expect, it } from 'vitest';
import { analysisShown, interpretAnswer, withoutFences } from '../../src/ai/answerHandling';

const REPORT = { performance_summary: { overall_rating: 'Good' } };

describe('AI answer handling', () => {
  it.each([
    ['a json fence', '```json\n{"a":1}\n```', '{"a":1}'],
    ['a plain fence', '```\n{"a":1}\n```', '{"a":1}'],
    ['no fence', '  {"a":1} ', '{"a":1}'],
  ])('strips %s', (_, text, stripped) => {
    expect(withoutFences(text)).toBe(stripped);
  });

  it.each([
    ['a fenced json report', `\`\`\`json\n${JSON.stringify(REPORT)}\n\`\`\``],
    ['a report object', REPORT],
    ['a report with only token metrics', '{"token_metrics": {}}'],
  ])('draws the report from %s', (_, analysis) => {
    const view = interpretAnswer(analysis);
    expect(view.kind).toBe('report');
  });

  it.each([
    ['unbalanced braces', '{"performance_summary": {"overall_rating": "Good"}', 'incomplete'],
    ['a brace inside a string', '{"performance_summary": {"overall_rating": "Good {"}}', 'incomplete'],
    ['an unterminated string', '{"performance_summary": "cut', 'incomplete'],
    ['unbalanced brackets', '{"strategy_analysis": [1, 2}', 'incomplete'],
    ['an object without the sections', '{"summary": "fine", "advice": []}', 'text'],
    ['an array', '[1]', 'text'],
    ['plain prose', 'Your trading looks fine.', 'parse'],
  ])('falls back for %s', (_, analysis, reason) => {
    const view = interpretAnswer(analysis);
    expect(view).toMatchObject({ kind: 'fallback', reason });
  });

  it('names the sections it found when the structure is wrong', () => {
    expect(interpretAnswer({ summary: 1, advice: 2 })).toEqual({
      kind: 'fallback',
      reason: 'text',
      message: 'Invalid AI response structure. Available sections: summary, advice',
    });
  });

  it('shows a text unchanged and any other value as indented JSON', () => {
    expect(analysisShown('as <b>is</b>')).toBe('as <b>is</b>');
    expect(analysisShown({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}');
  });
});
