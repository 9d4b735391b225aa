// Reading the parts of an AI answer: whatever the service sent, never trusted to have a shape.

export type Fields = Record<string, unknown>;

export function fieldsOf(value: unknown): Fields | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;
}

export function listOf(value: unknown): unknown[] | null {
  return Array.isArray(value) ? value : null;
}

export function entriesOf(value: unknown): [string, unknown][] {
  const fields = fieldsOf(value);
  return fields ? Object.entries(fields) : [];
}

// A value as the answer gives it: texts and numbers as they are, anything else as JSON.
export function shown(value: unknown): string {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean' ? String(value) : JSON.stringify(value);
}
