const WARNING = '#ffaa00';
const DANGER = '#ff4757';

export function CleanOldDataBody() {
  return (
    <>
      <p>This action will remove tokens that meet the following criteria:</p>
      <ul>
        <li>
          Less than <strong>5 transactions</strong>
        </li>
        <li>
          Older than <strong>7 days</strong>
        </li>
        <li>Low activity/score tokens</li>
      </ul>
      <p>This will help optimize database performance by removing inactive tokens.</p>
      <p>
        <strong>Note:</strong> This action cannot be undone.
      </p>
    </>
  );
}

export function ClearTradesBody() {
  return (
    <>
      <p>
        This action will <strong style={{ color: WARNING }}>permanently delete ALL trades</strong> from your database:
      </p>
      <ul>
        <li>
          <strong>All open trades</strong> (active positions)
        </li>
        <li>
          <strong>All closed trades</strong> (trading history)
        </li>
        <li>
          <strong>All trade statistics</strong>
        </li>
        <li>
          <strong>All profit/loss records</strong>
        </li>
      </ul>
      <p>
        <strong>Note:</strong> Token data and metadata will be preserved.
      </p>
      <p>
        <strong style={{ color: WARNING }}>This action cannot be undone!</strong>
      </p>
    </>
  );
}

const EVERYTHING = [
  'All token data and metadata',
  'All transaction history',
  'All trades (open and closed)',
  'All analysis data',
  'All application settings',
];

export function ClearAllDataBody() {
  return (
    <>
      <p>
        <strong style={{ color: DANGER }}>⚠️ DESTRUCTIVE ACTION WARNING ⚠️</strong>
      </p>
      <p>
        This will <strong style={{ color: DANGER }}>permanently delete ALL data</strong> from your database, including:
      </p>
      <ul>
        {EVERYTHING.map((item) => (
          <li key={item}>
            <strong>{item}</strong>
          </li>
        ))}
      </ul>
      <p>
        <strong style={{ color: DANGER }}>This action is completely irreversible!</strong>
      </p>
      <p>You will lose all your historical data and will need to start fresh.</p>
    </>
  );
}
