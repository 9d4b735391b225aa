// A command failure is a plain text as a rule; thrown errors carry a message.
export function failureText(failure: unknown, fallback: string = String(failure)): string {
  const message =
    typeof failure === 'object' && failure !== null ? (failure as { message?: unknown }).message : undefined;
  if (typeof message === 'string' && message !== '') return message;
  if (typeof failure === 'string' && failure !== '') return failure;
  return fallback;
}
