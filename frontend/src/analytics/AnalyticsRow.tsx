// One label and value line of the panel's detail cards.
export function AnalyticsRow({ label, value, tone = '', strong = false }: { label: string; value: string; tone?: string; strong?: boolean }) {
  return (
    <div className={strong ? 'analytics-row strong' : 'analytics-row'}>
      <span className="analytics-row-label">{label}</span>
      <span className={['analytics-row-value', tone].filter(Boolean).join(' ')}>{value}</span>
    </div>
  );
}
