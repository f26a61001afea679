#include "online/UpdateNotice.h"

UpdateNotice::UpdateNotice (const torvelin::news::Item& newsItem) : item (newsItem)
{
    startTimer (33);
}

UpdateNotice::~UpdateNotice()
{
    stopTimer();
}
