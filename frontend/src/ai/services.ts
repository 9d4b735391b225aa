export type AiService = 'gemini' | 'openai' | 'anthropic';

export const SERVICE_CHOICES: { value: AiService; label: string }[] = [
  { value: 'gemini', label: '🚀 Google Gemini (Fast & Free)' },
  { value: 'openai', label: '💎 OpenAI GPT-4 (Paid)' },
  { value: 'anthropic', label: '🧠 Claude (Paid)' },
];

export function serviceDisplayName(service: string): string {
  return service.charAt(0).toUpperCase() + service.slice(1);
}
