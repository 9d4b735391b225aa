import toast from 'react-hot-toast';
import { listen } from '../bridge';
import { stopListening } from '../bridge/stopListening';

interface CriticalError {
  message?: string;
  error?: string;
  action_required?: string;
}

// The back end's "critical-error" (no internet, a real trade left unsettled)
// needs the user: it stays on screen until dismissed. Returns the stop.
export function showCriticalErrors(): () => void {
  const subscription = listen<CriticalError>('critical-error', ({ payload }) => {
    const lines = [payload?.message ?? payload?.error ?? 'Critical error', payload?.action_required];
    toast.error(lines.filter(Boolean).join('\n'), { duration: Infinity });
  });
  subscription.catch((failure) => console.error('❌ [App] Failed to listen to critical errors:', failure));
  return () => stopListening(subscription);
}
