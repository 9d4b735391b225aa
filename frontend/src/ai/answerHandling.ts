// Whether an AI service's answer can be drawn as the report, and if not, why.

export type Report = Record<string, unknown>;

export type FallbackKind = 'incomplete' | 'text' | 'parse';

export type AnswerView = { kind: 'report'; report: Report } | { kind: 'fallback'; reason: FallbackKind; message: string };

const REPORT_SECTIONS = ['strategy_analysis', 'performance_summary', 'token_metrics'];
const TRUNCATED = 'Truncated JSON response - please try again or use a shorter timeframe';
const INVALID_STRUCTURE = 'Invalid AI response structure';

export function analysisText(analysis: unknown): string {
  return typeof analysis === 'string' ? analysis : JSON.stringify(analysis);
}

// The analysis as the fallback shows it in full.
export function analysisShown(analysis: unknown): string {
  return typeof analysis === 'string' ? analysis : JSON.stringify(analysis, null, 2);
}

export function withoutFences(text: string): string {
  const trimmed = text.trim();
  if (/^```json/.test(trimmed)) return trimmed.replace(/^```json\s*/, '').replace(/\s*```$/, '');
  if (trimmed.startsWith('```')) return trimmed.replace(/^```\s*/, '').replace(/\s*```$/, '');
  return trimmed;
}

function count(text: string, c: string): number {
  return text.split(c).length - 1;
}

function classify(message: string): FallbackKind {
  if (message.includes('Truncated JSON') || /unterminated string|unexpected end/i.test(message)) return 'incomplete';
  return message.includes(INVALID_STRUCTURE) ? 'text' : 'parse';
}

function parseReport(text: string): Report {
  // Counted over the whole text, strings included: an answer cut inside a
  // string may still parse.
  if (count(text, '{') !== count(text, '}') || count(text, '[') !== count(text, ']')) throw new Error(TRUNCATED);
  const parsed: unknown = JSON.parse(text);
  const record = typeof parsed === 'object' && parsed !== null ? (parsed as Report) : {};
  if (!Array.isArray(parsed) && REPORT_SECTIONS.some((section) => section in record)) return record;
  throw new Error(`${INVALID_STRUCTURE}. Available sections: ${Object.keys(record).join(', ')}`);
}

export function interpretAnswer(analysis: unknown): AnswerView {
  try {
    return { kind: 'report', report: parseReport(withoutFences(analysisText(analysis))) };
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure);
    console.error('❌ [AI Analysis] Error parsing or displaying:', message);
    return { kind: 'fallback', reason: classify(message), message };
  }
}
