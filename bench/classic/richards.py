# richards: an operating system's task scheduler simulated. Tasks and packets are objects
# that refer to one another; the scheduler calls each task's method in turn. Prints the
# counts of queued packets and of holds of each run.

I_IDLE = 1
I_WORK = 2
I_HANDLERA = 3
I_HANDLERB = 4
I_DEVA = 5
I_DEVB = 6

K_DEV = 1000
K_WORK = 1001

BUFSIZE = 4


class Packet:
    def __init__(self, link, ident, kind):
        self.link = link
        self.ident = ident
        self.kind = kind
        self.datum = 0
        self.data = [0] * BUFSIZE

    def append_to(self, lst):
        self.link = None
        if lst is None:
            return self
        p = lst
        next = p.link
        while next is not None:
            p = next
            next = p.link
        p.link = self
        return lst


class DeviceTaskRec:
    def __init__(self):
        self.pending = None


class IdleTaskRec:
    def __init__(self):
        self.control = 1
        self.count = 10000


class HandlerTaskRec:
    def __init__(self):
        self.work_in = None
        self.device_in = None

    def work_in_add(self, p):
        self.work_in = p.append_to(self.work_in)
        return self.work_in

    def device_in_add(self, p):
        self.device_in = p.append_to(self.device_in)
        return self.device_in


class WorkerTaskRec:
    def __init__(self):
        self.destination = I_HANDLERA
        self.count = 0


class WorkArea:
    def __init__(self):
        self.task_tab = [None] * 10
        self.task_list = None
        self.hold_count = 0
        self.qpkt_count = 0


work_area = WorkArea()


class Task:
    def __init__(self, ident, priority, input, pending, waiting, holding, handle):
        self.link = work_area.task_list
        self.ident = ident
        self.priority = priority
        self.input = input
        self.packet_pending = pending
        self.task_waiting = waiting
        self.task_holding = holding
        self.handle = handle
        work_area.task_list = self
        work_area.task_tab[ident] = self

    def running(self):
        self.packet_pending = False
        self.task_waiting = False
        self.task_holding = False

    def packet_pending_now(self):
        self.packet_pending = True
        self.task_waiting = False
        self.task_holding = False

    def holding_or_waiting(self):
        return self.task_holding or (not self.packet_pending and self.task_waiting)

    def waiting_with_packet(self):
        return self.packet_pending and self.task_waiting and not self.task_holding

    def add_packet(self, p, old):
        if self.input is None:
            self.input = p
            self.packet_pending = True
            if self.priority > old.priority:
                return self
        else:
            p.append_to(self.input)
        return old

    def run_task(self):
        if self.waiting_with_packet():
            msg = self.input
            self.input = msg.link
            if self.input is None:
                self.running()
            else:
                self.packet_pending_now()
        else:
            msg = None
        return self.fn(msg, self.handle)

    def wait_task(self):
        self.task_waiting = True
        return self

    def hold(self):
        work_area.hold_count = work_area.hold_count + 1
        self.task_holding = True
        return self.link

    def release(self, ident):
        t = self.find_task(ident)
        t.task_holding = False
        if t.priority > self.priority:
            return t
        return self

    def qpkt(self, pkt):
        t = self.find_task(pkt.ident)
        work_area.qpkt_count = work_area.qpkt_count + 1
        pkt.link = None
        pkt.ident = self.ident
        return t.add_packet(pkt, self)

    def find_task(self, ident):
        t = work_area.task_tab[ident]
        if t is None:
            raise ValueError("no task " + str(ident))
        return t


class DeviceTask(Task):
    def fn(self, pkt, d):
        if pkt is None:
            pkt = d.pending
            if pkt is None:
                return self.wait_task()
            d.pending = None
            return self.qpkt(pkt)
        d.pending = pkt
        return self.hold()


class HandlerTask(Task):
    def fn(self, pkt, h):
        if pkt is not None:
            if pkt.kind == K_WORK:
                h.work_in_add(pkt)
            else:
                h.device_in_add(pkt)
        work = h.work_in
        if work is None:
            return self.wait_task()
        count = work.datum
        if count >= BUFSIZE:
            h.work_in = work.link
            return self.qpkt(work)
        dev = h.device_in
        if dev is None:
            return self.wait_task()
        h.device_in = dev.link
        dev.datum = work.data[count]
        work.datum = count + 1
        return self.qpkt(dev)


class IdleTask(Task):
    def fn(self, pkt, i):
        i.count = i.count - 1
        if i.count == 0:
            return self.hold()
        if i.control % 2 == 0:
            i.control = i.control // 2
            return self.release(I_DEVA)
        i.control = (i.control // 2) ^ 0xD008
        return self.release(I_DEVB)


class WorkTask(Task):
    def fn(self, pkt, w):
        if pkt is None:
            return self.wait_task()
        if w.destination == I_HANDLERA:
            dest = I_HANDLERB
        else:
            dest = I_HANDLERA
        w.destination = dest
        pkt.ident = dest
        pkt.datum = 0
        for i in range(BUFSIZE):
            w.count = w.count + 1
            if w.count > 26:
                w.count = 1
            pkt.data[i] = 64 + w.count
        return self.qpkt(pkt)


def schedule():
    t = work_area.task_list
    while t is not None:
        if t.holding_or_waiting():
            t = t.link
        else:
            t = t.run_task()


def run():
    work_area.hold_count = 0
    work_area.qpkt_count = 0
    work_area.task_list = None
    work_area.task_tab = [None] * 10

    IdleTask(I_IDLE, 1, None, False, False, False, IdleTaskRec())

    wkq = Packet(None, 0, K_WORK)
    wkq = Packet(wkq, 0, K_WORK)
    WorkTask(I_WORK, 1000, wkq, True, True, False, WorkerTaskRec())

    wkq = Packet(None, I_DEVA, K_DEV)
    wkq = Packet(wkq, I_DEVA, K_DEV)
    wkq = Packet(wkq, I_DEVA, K_DEV)
    HandlerTask(I_HANDLERA, 2000, wkq, True, True, False, HandlerTaskRec())

    wkq = Packet(None, I_DEVB, K_DEV)
    wkq = Packet(wkq, I_DEVB, K_DEV)
    wkq = Packet(wkq, I_DEVB, K_DEV)
    HandlerTask(I_HANDLERB, 3000, wkq, True, True, False, HandlerTaskRec())

    DeviceTask(I_DEVA, 4000, None, False, True, False, DeviceTaskRec())
    DeviceTask(I_DEVB, 5000, None, False, True, False, DeviceTaskRec())

    schedule()
    return work_area.qpkt_count, work_area.hold_count


for round in range(1, 31):
    qpkt_count, hold_count = run()
    if round == 1 or round == 30:
        print("run", round, "queued:", qpkt_count, "held:", hold_count)
