def step(state, ch):
    if state == 'idle':
        if ch == 0: return 'idle'
        elif ch < 5: return 'counting'
        elif ch < 8: return 'word'
        else: return 'error'
    elif state == 'counting':
        if ch == 0: return 'idle'
        elif ch < 5: return 'counting'
        else: return 'word'
    elif state == 'word':
        if ch == 0: return 'idle'
        elif ch > 7: return 'error'
        else: return 'word'
    elif state == 'error':
        return 'idle' if ch == 0 else 'error'
def score(state):
    return {'idle': 0, 'counting': 1, 'word': 2, 'error': 5}.get(state, 100)
seed = 7
def next_input():
    global seed
    seed = (seed * 1103 + 12345) % 65536
    return seed % 10
state = 'idle'
total = 0
for i in range(600000):
    state = step(state, next_input())
    total += score(state)
print(state, total)
