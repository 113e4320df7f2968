// Holds the shell library until its first component lands.
