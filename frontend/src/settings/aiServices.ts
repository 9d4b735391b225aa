export type AiServiceName = 'openai' | 'anthropic' | 'gemini';

export type AiKeys = Record<AiServiceName, string>;

export interface AiServiceCard {
  service: AiServiceName;
  title: string;
  badge: 'Paid' | 'Free';
  placeholder: string;
  keyPage: string;
  domain: string;
}

export const AI_CARDS: AiServiceCard[] = [
  {
    service: 'openai',
    title: 'OpenAI GPT-4',
    badge: 'Paid',
    placeholder: 'Enter OpenAI API key',
    keyPage: 'https://platform.openai.com/api-keys',
    domain: 'platform.openai.com',
  },
  {
    service: 'anthropic',
    title: 'Anthropic Claude',
    badge: 'Paid',
    placeholder: 'Enter Anthropic API key',
    keyPage: 'https://console.anthropic.com/',
    domain: 'console.anthropic.com',
  },
  {
    service: 'gemini',
    title: 'Google Gemini',
    badge: 'Free',
    placeholder: 'Enter Gemini API key',
    keyPage: 'https://aistudio.google.com/app/apikey',
    domain: 'aistudio.google.com',
  },
];

export const NO_KEYS: AiKeys = { openai: '', anthropic: '', gemini: '' };

// An empty or partial answer counts the missing keys as empty texts.
export function keysFromAnswer(answer: unknown): AiKeys {
  const a = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  return { openai: text(a.openai), anthropic: text(a.anthropic), gemini: text(a.gemini) };
}
