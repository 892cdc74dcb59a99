// The client grows here.
