import { LoadingSpinner } from '../shared/LoadingSpinner';

export function CheckingScreen() {
  return (
    <div className="checking-screen">
      <LoadingSpinner size="large" />
      <h2>Checking Configuration</h2>
      <p>Verifying Quorvel setup...</p>
    </div>
  );
}
